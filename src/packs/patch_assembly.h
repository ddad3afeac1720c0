#pragma once
// The binary patch that rebuilds a Forge pack's large client jar (clientbase.jar) without downloading
// it: a head and a tail shipped with the launcher, and between them one long run of bytes copied out of
// a base file that is already on disk. Choosing the base and checking the result's digest are the
// caller's work; the assembly only builds the file.
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavrel {

// The code of the corrupt-file read error: a base file too short for its run, or a descriptor whose
// sizes do not add up with its head and tail. Thrown as a PlatformError with the system's text for it.
inline constexpr int kFileReadCorruptError = EBADMSG;

// A patch descriptor that is not a JSON object of the expected shape; the text names the file and key.
class PatchDescriptorError : public DecodeError {
  public:
    using DecodeError::DecodeError;
};

// The largest piece of the base file held in memory while the middle run is copied.
inline constexpr size_t kPatchChunk = 1024 * 1024;

struct DravikPatch {
    // Start of the copied run in the base file when the caller gives none.
    std::uint64_t offset = 0;
    // Length of the copied run.
    std::uint64_t count = 0;
    // Size of the assembled file: head + count + tail.
    std::uint64_t bytes = 0;
    // SHA-256 of the assembled file (lowercase hex); the caller checks it, the assembly does not.
    std::string sha256;
    // Known base files: their SHA-256 → the start of the run inside that file.
    std::map<std::string, std::uint64_t> sources;

    // Strict decoding: all five keys required, sizes unsigned 64-bit integers, other keys ignored.
    // Throws PatchDescriptorError; `source` names the document in its text.
    static DravikPatch decode(std::string_view text, std::string_view source = "patch descriptor");
    // Reads and decodes runtime/game + "-patch.json". A read failure throws PlatformError.
    static DravikPatch read(const fs::path& runtime, const std::string& game);
    OrderedJson encode() const;

    static fs::path descriptorFile(const fs::path& runtime, const std::string& game) {
        return runtime / (game + "-patch.json");
    }
    static fs::path headFile(const fs::path& runtime, const std::string& game) {
        return runtime / (game + "-head.bin");
    }
    static fs::path tailFile(const fs::path& runtime, const std::string& game) {
        return runtime / (game + "-tail.bin");
    }

    // Writes head, base[start, start + count) and tail to `stage`, which must not exist yet, and flushes
    // it to disk. start = fromOffset when given, else `offset`. The middle is streamed in pieces of at
    // most kPatchChunk bytes. Throws PlatformError: the platform's own errors, or kFileReadCorruptError
    // when the sizes do not add up (nothing written) or the base ends inside the run (`stage` is left
    // partly written for the caller to remove). Never deletes or renames anything.
    void assemble(const fs::path& base, const fs::path& stage, const fs::path& runtime,
                  const std::string& game, std::optional<std::uint64_t> fromOffset = std::nullopt) const;
};

} // namespace kavrel
