// Feeds arbitrary bytes to the metadata decoders: the first byte picks the component document or the
// asset index. A document is decoded or refused with MetadataError, never anything else; a decoded
// component document survives its own stored form unchanged.
#include "runtime/metadata.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] & 1) {
            (void)kavrel::decodeAssetIndex(text);
            return 0;
        }
        const kavrel::Components components = kavrel::decodeComponents(text);
        const std::string stored = kavrel::encodeComponents(components).dump();
        const std::string again = kavrel::encodeComponents(kavrel::decodeComponents(stored)).dump();
        if (again != stored) std::abort();
    } catch (const kavrel::MetadataError&) {
    }
    return 0;
}
