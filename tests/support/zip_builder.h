#pragma once
// ZIP archives made at test time: with the zip tool from a folder, or written directly for what zip
// cannot make from a folder quickly (entries of gigabytes, special files, odd names, tens of thousands
// of entries).
#include "zip/zip_writer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

// One entry of an archive from writeZip (tools/zip/zip_writer.h).
using ZipEntry = zip::Entry;

// Writes `entries` in order as a complete ZIP archive made on Unix (zip::archive with its default
// style).
void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);

// Runs /usr/bin/zip in `folder` with `options`, then the archive, then `items` (paths relative to
// `folder`), so the entry names are those paths. Throws when zip fails.
void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
               const std::vector<std::string>& options, const std::vector<std::string>& items);

} // namespace kavrel::test
