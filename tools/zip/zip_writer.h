#pragma once
// ZIP archives written directly: local headers with their data, the central directory and its end
// record, entries in the order given and names byte for byte. Entries are stored as they are, except
// runs of zero bytes, which are deflated (about 2 bits per 258 bytes, so gigabytes take a few
// megabytes); sizes from 4 GiB on are written in ZIP64 form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::zip {

struct Entry {
    std::string name;
    // Stored as is, unless `zeros` is set.
    std::string content;
    // Instead of `content`: this many zero bytes, deflated.
    std::uint64_t zeros = 0;
    // The Unix mode, file type included (a link 0120777, a folder 040755, a pipe 010644...).
    std::uint32_t mode = 0100644;
    // Extra fields written as is into both headers, after any ZIP64 field (tests of hostile archives).
    std::string extra = {};
    // The unpacked size the headers declare instead of the real one (a lie, for the same tests).
    std::optional<std::uint64_t> declaredSize = {};
};

// The header fields that say who wrote the archive and when; every entry gets the same time, so equal
// entries give equal bytes.
struct Style {
    // "Version needed" of an entry that needs neither ZIP64 nor deflate (those need 4.5 and 2.0).
    std::uint16_t versionNeeded = 20;
    // "Version made by"; the high byte 3 says Unix, so the mode counts.
    std::uint16_t madeBy = (3 << 8) | 45;
    // MS-DOS date and time of every entry.
    std::uint16_t dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
    std::uint16_t dosTime = 0;
    // When names are flagged as UTF-8 (general purpose bit 11).
    enum class Utf8Flag { never, whenNotAscii, always };
    Utf8Flag utf8Flag = Utf8Flag::whenNotAscii;
    // Folders also carry the MS-DOS folder attribute.
    bool dosFolderAttribute = false;
};

// The whole archive as bytes.
std::string archive(const std::vector<Entry>& entries, const Style& style = {});

} // namespace kavrel::zip
