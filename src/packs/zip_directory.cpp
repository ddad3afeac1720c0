#include "packs/zip_directory.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>

namespace kavrel {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kMaxComment = 0xffff;
// More directory than 30,000 entries with long names and extra fields ever need; a larger one is not
// read into memory.
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;

constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kPkwareUnixExtra = 0x000d;
constexpr std::uint16_t kAsiUnixExtra = 0x756e;
constexpr std::uint16_t kUnicodePathExtra = 0x7075;

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegular = 0100000;
constexpr std::uint32_t kFolder = 0040000;

// Little-endian fields of a byte string; every read is bounds-checked by the caller's size checks.
std::uint64_t field(std::string_view bytes, size_t at, size_t width) {
    std::uint64_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t u16(std::string_view bytes, size_t at) {
    return static_cast<std::uint16_t>(field(bytes, at, 2));
}
std::uint32_t u32(std::string_view bytes, size_t at) {
    return static_cast<std::uint32_t>(field(bytes, at, 4));
}
std::uint64_t u64(std::string_view bytes, size_t at) {
    return field(bytes, at, 8);
}

// Reads the extra fields of one central entry into it; false when they do not tile the extra area or a
// field is shorter than its kind requires.
bool readExtraFields(std::string_view extra, ZipDirectoryEntry& entry, bool needSizes[3], bool needDisk) {
    bool sawZip64 = false;
    while (!extra.empty()) {
        if (extra.size() < 4) return false;
        const std::uint16_t id = u16(extra, 0);
        const size_t size = u16(extra, 2);
        if (extra.size() - 4 < size) return false;
        const std::string_view data = extra.substr(4, size);
        switch (id) {
        case kZip64Extra: {
            if (sawZip64) return false;
            sawZip64 = true;
            size_t at = 0;
            std::uint64_t* targets[3] = {&entry.uncompressedSize, &entry.compressedSize,
                                         &entry.localHeaderOffset};
            for (int i = 0; i < 3; ++i) {
                if (!needSizes[i]) continue;
                if (data.size() < at + 8) return false;
                *targets[i] = u64(data, at);
                at += 8;
            }
            if (needDisk) {
                if (data.size() < at + 4 || u32(data, at) != 0) return false;
            }
            break;
        }
        case kAsiUnixExtra:
            // CRC (4), mode (2), link size (4), uid (2), gid (2), then the link target.
            if (data.size() < 14 || entry.extraMode) return false;
            entry.extraMode = u16(data, 4);
            if (u32(data, 6) != 0 || data.size() > 14) entry.extraDeclaresLink = true;
            break;
        case kPkwareUnixExtra:
            // Times (8), uid (2), gid (2), then a link target or device numbers.
            if (data.size() < 12) return false;
            if (data.size() > 12) entry.extraDeclaresLink = true;
            break;
        case kUnicodePathExtra:
            // Version (1), CRC of the stored name (4), the UTF-8 name.
            if (data.size() < 5 || entry.unicodeName) return false;
            entry.unicodeName = std::string(data.substr(5));
            break;
        default:
            break;
        }
        extra.remove_prefix(4 + size);
    }
    // A field at its 32-bit maximum with no ZIP64 value is a size nobody knows.
    return sawZip64 || !(needSizes[0] || needSizes[1] || needSizes[2] || needDisk);
}

} // namespace

std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(const ZipReader& read,
                                                               std::uint64_t archiveSize, size_t maxEntries) {
    if (archiveSize < kEndSize) return std::nullopt;
    const std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize, kEndSize + kMaxComment);
    const std::uint64_t tailStart = archiveSize - tailSize;
    const std::string tail = read(tailStart, static_cast<size_t>(tailSize));
    if (tail.size() != tailSize) return std::nullopt;

    // The end record nearest the end whose comment reaches exactly to the end of the archive.
    std::optional<size_t> end;
    for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (u32(tail, at) == kEndSignature && at + kEndSize + u16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    const std::string_view record = std::string_view(tail).substr(*end, kEndSize);
    const std::uint64_t endOffset = tailStart + *end;
    std::uint64_t entriesHere = u16(record, 8), entriesTotal = u16(record, 10);
    std::uint64_t directorySize = u32(record, 12), directoryOffset = u32(record, 16);
    if (u16(record, 4) != 0 || u16(record, 6) != 0) return std::nullopt;
    // Where the directory must end: the end record, or the ZIP64 end record before it.
    std::uint64_t directoryEnd = endOffset;

    if (endOffset >= kZip64LocatorSize) {
        const std::string locator = read(endOffset - kZip64LocatorSize, kZip64LocatorSize);
        if (locator.size() == kZip64LocatorSize && u32(locator, 0) == kZip64LocatorSignature) {
            if (u32(locator, 4) != 0 || u32(locator, 16) > 1) return std::nullopt;
            const std::uint64_t zip64Offset = u64(locator, 8);
            if (zip64Offset > endOffset - kZip64LocatorSize ||
                endOffset - kZip64LocatorSize - zip64Offset < kZip64EndSize)
                return std::nullopt;
            const std::string zip64 = read(zip64Offset, kZip64EndSize);
            if (zip64.size() != kZip64EndSize || u32(zip64, 0) != kZip64EndSignature) return std::nullopt;
            if (u32(zip64, 16) != 0 || u32(zip64, 20) != 0) return std::nullopt;
            entriesHere = u64(zip64, 24);
            entriesTotal = u64(zip64, 32);
            directorySize = u64(zip64, 40);
            directoryOffset = u64(zip64, 48);
            directoryEnd = zip64Offset;
        }
    }
    if (entriesHere != entriesTotal || entriesTotal > maxEntries) return std::nullopt;
    if (directorySize > kMaxDirectoryBytes || directoryOffset > directoryEnd ||
        directoryEnd - directoryOffset != directorySize)
        return std::nullopt;
    if (directorySize / kCentralSize < entriesTotal) return std::nullopt;

    const std::string directory = read(directoryOffset, static_cast<size_t>(directorySize));
    if (directory.size() != directorySize) return std::nullopt;

    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(static_cast<size_t>(entriesTotal));
    std::string_view rest = directory;
    for (std::uint64_t i = 0; i < entriesTotal; ++i) {
        if (rest.size() < kCentralSize || u32(rest, 0) != kCentralSignature) return std::nullopt;
        const size_t nameLength = u16(rest, 28), extraLength = u16(rest, 30), commentLength = u16(rest, 32);
        const size_t whole = kCentralSize + nameLength + extraLength + commentLength;
        if (rest.size() < whole) return std::nullopt;
        ZipDirectoryEntry entry;
        entry.madeBy = u16(rest, 4);
        entry.flags = u16(rest, 8);
        entry.method = u16(rest, 10);
        entry.compressedSize = u32(rest, 20);
        entry.uncompressedSize = u32(rest, 24);
        entry.externalAttributes = u32(rest, 38);
        entry.localHeaderOffset = u32(rest, 42);
        const std::uint16_t disk = u16(rest, 34);
        if (disk != 0 && disk != 0xffff) return std::nullopt;
        entry.name = std::string(rest.substr(kCentralSize, nameLength));
        bool needSizes[3] = {entry.uncompressedSize == 0xffffffff, entry.compressedSize == 0xffffffff,
                             entry.localHeaderOffset == 0xffffffff};
        if (!readExtraFields(rest.substr(kCentralSize + nameLength, extraLength), entry, needSizes,
                             disk == 0xffff))
            return std::nullopt;
        if (entry.localHeaderOffset >= directoryOffset) return std::nullopt;
        entries.push_back(std::move(entry));
        rest.remove_prefix(whole);
    }
    if (!rest.empty()) return std::nullopt;
    return entries;
}

std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(std::string_view archive, size_t maxEntries) {
    return readZipDirectory(
        [archive](std::uint64_t offset, size_t length) {
            if (offset >= archive.size()) return std::string();
            return std::string(archive.substr(static_cast<size_t>(offset), length));
        },
        archive.size(), maxEntries);
}

std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(const fs::path& archive, size_t maxEntries) {
    FileDescriptor fd = openFileIfPossible(archive);
    if (!fd) return std::nullopt;
    auto identity = identityOf(fd.get());
    if (!identity || !identity->regular) return std::nullopt;
    bool failed = false;
    auto read = [&](std::uint64_t offset, size_t length) {
        std::string bytes(length, '\0');
        size_t done = 0;
        while (done < length) {
            auto n = readAt(fd.get(), bytes.data() + done, length - done, offset + done);
            if (!n) failed = true;
            if (!n || *n == 0) break;
            done += *n;
        }
        bytes.resize(done);
        return bytes;
    };
    auto entries = readZipDirectory(read, identity->size, maxEntries);
    if (failed) return std::nullopt;
    return entries;
}

std::uint32_t declaredMode(const ZipDirectoryEntry& entry) {
    const std::uint32_t attributes = entry.externalAttributes >> 16;
    if (attributes != 0) return attributes;
    return entry.extraMode.value_or(0);
}

bool isPlainEntry(const ZipDirectoryEntry& entry) {
    // Bit 0: encrypted; bit 6: strong encryption.
    if ((entry.flags & 0x41) != 0 || entry.extraDeclaresLink) return false;
    const bool folderName = entry.name.ends_with('/');
    // Both places a mode can come from are checked: which one unzip uses depends on the host system
    // field, which an archive can set to anything.
    for (std::uint32_t mode : {entry.externalAttributes >> 16, std::uint32_t(entry.extraMode.value_or(0))}) {
        const std::uint32_t type = mode & kTypeMask;
        if (type == 0) continue;
        if (type == kRegular && !folderName) continue;
        if (type == kFolder && folderName) continue;
        return false;
    }
    return true;
}

std::optional<std::uint64_t> declaredTotal(const std::vector<ZipDirectoryEntry>& entries) {
    std::uint64_t total = 0;
    for (const ZipDirectoryEntry& entry : entries)
        if (__builtin_add_overflow(total, entry.uncompressedSize, &total)) return std::nullopt;
    return total;
}

} // namespace kavrel
