#pragma once
// The two archive formats the sandbox hands out: ZIP (jars, the pack archive) and tar.gz (the Java
// archive). Both writers are deterministic — fixed entry times, entries in the order given — so the
// same inputs always give the same bytes and the same digests in the generated metadata.
#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::sandbox {

struct ArchiveEntry {
    // Forward slashes; a name ending in "/" is a folder.
    std::string name;
    std::string bytes;
    // Permission bits for tar (ZIP keeps them too, as Unix external attributes).
    std::uint32_t mode = 0644;
};

// A ZIP archive of stored (uncompressed) entries. Java reads stored jars like any other.
std::string zipArchive(const std::vector<ArchiveEntry>& entries);

// A ustar archive compressed with gzip (header time 0). Folders must be listed before their files.
std::string tarGzArchive(const std::vector<ArchiveEntry>& entries);

// A jar: META-INF/MANIFEST.MF first (with Main-Class when given), then the entries.
std::string jarArchive(std::vector<ArchiveEntry> entries, const std::string& mainClass = {});

} // namespace kavrel::sandbox
