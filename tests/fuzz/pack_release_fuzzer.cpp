// Feeds arbitrary bytes to the release manifest decoder as the shipped "Runtime/pack.json" would reach
// it, and every JSON value in it to the storage file decoder. Each is decoded or refused with
// PackManifestError, never anything else; a decoded file name never leaves its folder.
#include "packs/pack_release.h"

#include <cstdlib>

namespace {

void decodeFile(const kavrel::Json& value) {
    try {
        const kavrel::PackFile file = kavrel::PackFile::decode(value);
        if (!kavrel::isPlainFileName(file.name)) std::abort();
    } catch (const kavrel::PackManifestError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = kavrel::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    try {
        (void)kavrel::PackRelease::decode(*parsed);
    } catch (const kavrel::PackManifestError&) {
    }
    decodeFile(*parsed);
    if (parsed->is_object())
        for (const auto& [key, value] : parsed->items())
            decodeFile(value);
    return 0;
}
