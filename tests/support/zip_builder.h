#pragma once
// ZIP archives made at test time: with the zip tool from a folder, or written directly for what zip
// cannot make from a folder quickly (entries of gigabytes, special files, odd names, tens of thousands
// of entries).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

// One entry of an archive from writeZip.
struct ZipEntry {
    std::string name;
    // Stored as is, unless `zeros` is set.
    std::string content;
    // Instead of `content`: this many zero bytes, deflated (about 2 bits per 258 bytes, so gigabytes
    // take a few megabytes). Sizes from 4 GiB on are written in ZIP64 form.
    std::uint64_t zeros = 0;
    // The Unix mode, file type included (a link 0120777, a folder 040755, a pipe 010644...).
    std::uint32_t mode = 0100644;
    // Extra fields written as is into both headers, after any ZIP64 field.
    std::string extra = {};
    // The unpacked size the headers declare instead of the real one (a lie).
    std::optional<std::uint64_t> declaredSize = {};
};

// Writes `entries` in order as a complete ZIP archive made on Unix: local headers with their data, the
// central directory and its end record. Names are written byte for byte.
void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);

// Runs /usr/bin/zip in `folder` with `options`, then the archive, then `items` (paths relative to
// `folder`), so the entry names are those paths. Throws when zip fails.
void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
               const std::vector<std::string>& options, const std::vector<std::string>& items);

} // namespace kavrel::test
