#pragma once
// The central directory of a ZIP archive, read from its raw bytes. unzip's own listings say what unzip
// makes of an archive; this says what the archive itself declares, byte for byte, so the inspection can
// refuse whatever the two disagree on and whatever unzip would quietly reinterpret (a link declared
// only in an extra field, a name cut at a NUL byte, sizes that wrap).
#include "core/fs.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

struct ZipDirectoryEntry {
    // The name exactly as stored, NUL bytes and all.
    std::string name;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint16_t madeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t externalAttributes = 0;
    // The mode of an "ASi" Unix extra field (0x756e), which unzip honours when the attributes hold none.
    std::optional<std::uint16_t> extraMode;
    // An extra field names a link target or device numbers (the "ASi" link part, PKWARE's Unix field).
    bool extraDeclaresLink = false;
    // The UTF-8 name of a Unicode path extra field (0x7075), which unzip prefers to the stored name.
    std::optional<std::string> unicodeName;
};

// Reads `length` bytes at `offset` of the archive; answers fewer only at its end.
using ZipReader = std::function<std::string(std::uint64_t offset, size_t length)>;

// Every entry of the central directory in stored order; nothing when the end records or the directory
// are malformed, inconsistent, span disks, or hold more than `maxEntries` entries.
std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(const ZipReader& read,
                                                               std::uint64_t archiveSize, size_t maxEntries);
// The same over an archive held in memory (the fuzzer's and the tests' entry).
std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(std::string_view archive, size_t maxEntries);
// The same over a file; nothing also when it cannot be read.
std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(const fs::path& archive, size_t maxEntries);

// The Unix mode an entry declares (attributes first, then the "ASi" field), file type bits included;
// 0 when it declares none.
std::uint32_t declaredMode(const ZipDirectoryEntry& entry);

// True when the entry is plainly a regular file or a folder: no type other than those in its attributes
// or extra fields, no link target, a folder type only on a name ending in "/" and a file type only on
// one that does not, and not encrypted (unzip would ask for a password on the terminal).
bool isPlainEntry(const ZipDirectoryEntry& entry);

// The sum of the declared unpacked sizes; nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> declaredTotal(const std::vector<ZipDirectoryEntry>& entries);

} // namespace kavrel
