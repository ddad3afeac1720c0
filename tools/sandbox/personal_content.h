#pragma once
// The personal instances' part of the online world: Java runtimes 8, 17 and 21 in the catalogue's
// macOS shape, a version manifest with one modern (Java 17) and one Java 8 era version, their version
// documents and files, and a Fabric-style loader profile with its libraries.
#include "archives.h"
#include "core/fs.h"
#include "core/json.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::sandbox {

struct PersonalInputs {
    // Records a served file: (host, path, bytes, media type) → {"url", "sha1", "size", "sha256"}.
    std::function<Json(const std::string&, const std::string&, const std::string&, const std::string&)> add;
    // The compiled stand-in classes of a package folder ("net/fabricmc/loader"), as jar entries.
    std::function<std::vector<ArchiveEntry>(const std::string&)> classes;
    // The wrapper script every Java archive's bin/java holds.
    std::string javaScript;
    // The game stand-in's client jar and the asset index the main content serves already.
    Json client;     // {"url", "sha1", "size"}
    Json assetIndex; // {"id", "url", "sha1", "size"}
};

// Makes and serves the files; returns the catalogue's "personal" section, with URLs without a port:
//   "java":   {"<major>-mac-x64": {"url", "sha256"}}  → Runtime/personal/java.json
//   "stores": {"versionManifest", "assets", "fabricMeta", "hosts"} → Runtime/personal/stores.json
//   "documents": version documents and the Fabric profile as templates (see personalDocument)
//   "versions", "fabric": what was made, for tests and people
Json makePersonalContent(const PersonalInputs& inputs);

// The documents whose URLs carry the server's port (the version manifest, the two version documents,
// the Fabric profile), made for `port`; nothing for any other address.
std::optional<std::string> personalDocument(const Json& catalogue, const std::string& host, const std::string& path,
                                            int port);

// The host names the personal world adds, in their public form.
const std::vector<std::string>& personalPublicHosts();

// Writes Runtime/personal/java.json and stores.json into `runtime` for the launcher on `port`,
// trusting `authority` for the engine's HTTPS.
void writePersonalFiles(const fs::path& runtime, const Json& personal, int port, const fs::path& authority);

} // namespace kavrel::sandbox
