#pragma once
// The version metadata the launcher ships (Runtime/minecraft.json, lwjgl.json, forge.json), the public
// asset index, and the planned transfer record. Documents are decoded strictly: a required key that is
// missing or any key of the wrong type fails the whole document, so nothing downstream ever sees a
// half-read library list.
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// A metadata document that is not valid JSON of the expected shape. The text names the document and
// the key that is wrong.
class MetadataError : public DecodeError {
  public:
    using DecodeError::DecodeError;
};

// One downloadable file. `sha1` is compared as text, so upper-case digits never match a file.
struct Artifact {
    std::string url;
    std::string sha1;
    // Exact length in bytes; when absent only the digest is checked.
    std::optional<std::int64_t> size;
};

struct Library {
    struct Downloads {
        // A library without an artifact is neither fetched nor put on the class path.
        std::optional<Artifact> artifact;
    };
    struct Rule {
        struct Platform {
            std::optional<std::string> name;
        };
        // "allow" allows; any other value disallows.
        std::string action;
        std::optional<Platform> os;
    };

    // Maven name: group:artifact:version[:classifier][@extension].
    std::string name;
    Downloads downloads;
    // Absent: the library applies everywhere. Present: the last matching rule decides, and rules that
    // match nothing (an empty list included) leave the library out.
    std::optional<std::vector<Rule>> rules;

    bool applies(std::string_view os) const;
    // The file path relative to the libraries folder. Decoded libraries always have one; a hand-made
    // Library with fewer than three coordinate parts throws MetadataError.
    std::string path() const;
};

// The path of a maven name, or nothing when the name has fewer than three coordinate parts.
std::optional<std::string> mavenPath(std::string_view name);

// One condensed metadata document.
struct Components {
    struct Index {
        // Names the file "assets/indexes/" + id + ".json" and is the game's asset index name.
        std::string id;
        std::string url;
        std::string sha1;
        std::int64_t size = 0;
    };

    // Fetched and put on the class path.
    std::vector<Library> libraries;
    // Fetched into the libraries folder, never on the class path (what the Forge installer needs).
    std::optional<std::vector<Library>> mavenFiles;
    std::optional<Index> assetIndex;
    // The game's client jar, as this library's downloads.artifact.
    std::optional<Library> mainJar;
};

// The public asset index. Only the hashes are used.
struct AssetIndex {
    struct Object {
        std::string hash;
        std::int64_t size = 0;
    };
    std::map<std::string, Object> objects;
};

// One planned transfer into the runtime folder; built in memory, never stored.
struct Download {
    Artifact artifact;
    // Relative to the runtime folder, e.g. "versions/1.20.1/1.20.1.jar".
    std::string path;
    // The same file in an existing Prism Launcher data folder, copied when it verifies.
    std::optional<fs::path> cached;
};

// Decoders. `source` names the document in error texts (e.g. "Runtime/forge.json"). Throw MetadataError.
Components decodeComponents(std::string_view text, std::string_view source = "metadata");
AssetIndex decodeAssetIndex(std::string_view text, std::string_view source = "asset index");

// Reads resources + "Runtime/" + name + ".json" whole and decodes it. A read failure throws
// PlatformError, a malformed document MetadataError.
Components readComponent(const fs::path& resources, std::string_view name);

// The document in its stored form: fixed key order, optional fields only when present.
OrderedJson encodeComponents(const Components& components);

} // namespace kavrel
