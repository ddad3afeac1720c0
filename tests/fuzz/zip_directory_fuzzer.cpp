// Feeds arbitrary bytes to the central directory reader as a whole archive. Every input must be read or
// refused without a crash, a leak or undefined behaviour, and whatever is read must lie inside the input.
#include "packs/archive_inspection.h"
#include "packs/zip_directory.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view archive(reinterpret_cast<const char*>(data), size);
    auto entries = kavrel::readZipDirectory(archive, kavrel::kMaxArchiveEntries);
    if (!entries) return 0;
    if (entries->size() > kavrel::kMaxArchiveEntries) std::abort();
    size_t names = 0;
    for (const auto& entry : *entries) {
        names += entry.name.size();
        if (entry.localHeaderOffset >= size) std::abort();
        (void)kavrel::isPlainEntry(entry);
        (void)kavrel::declaredMode(entry);
    }
    // Every byte of every name came from the input's directory.
    if (names > size) std::abort();
    (void)kavrel::declaredTotal(*entries);
    return 0;
}
