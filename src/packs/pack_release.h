#pragma once
// The release manifest of the built-in pack (Runtime/pack.json, shipped with the launcher and never
// written by it) and the descriptor of a file in the private pack storage. Both are decoded strictly:
// a required key that is missing or any key of the wrong type fails the whole manifest, so no caller
// ever sizes a download or checks a digest from a half-read record.
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// A manifest or file descriptor of the wrong shape. The text names the key that is wrong.
class PackManifestError : public DecodeError {
  public:
    using DecodeError::DecodeError;
};

// Whether a storage file name can name a local file and a URL path component as it is: one plain
// component, so a manifest can never point a download outside the Downloads folder.
bool isPlainFileName(std::string_view name);

// One file in the private pack storage.
struct PackFile {
    std::string name;
    std::uint64_t bytes = 0;
    // SHA-256 of the complete file, lowercase hex; compared as text.
    std::string sha256;

    // Throws PackManifestError. `name` must be a plain file name.
    static PackFile decode(const Json& value);
};

struct PackRelease {
    PackFile archive;
    // The tail of the current main mod jar: what follows its first `prefixBytes` bytes.
    PackFile patch;
    std::string baseJar;
    std::string baseSHA256;
    // Absent: no further jar version is compatible.
    std::optional<std::vector<std::string>> compatibleSHA256;
    std::string releaseSHA256;
    std::uint64_t prefixBytes = 0;

    // Throws PackManifestError.
    static PackRelease decode(const Json& value);
};

// Reads and decodes resources + "Runtime/pack.json". Throws PlatformError when the file cannot be read,
// PackManifestError when it is not a release manifest.
PackRelease packRelease(const fs::path& resources);

} // namespace kavrel
