#pragma once
// The synthetic online world: every file the sandbox serves, made once at first start into the state
// folder and reused while its inputs are unchanged. Inputs are the launcher's shipped metadata (its
// library names, paths and rules are kept, so the launcher plans exactly what it plans in production),
// the sandbox's compiled Java stand-ins and the path of this machine's Java. Everything else is
// derived from those, so two generations from the same inputs give the same bytes.
//
// Files are recorded with their host and path but without a port: URLs inside the metadata documents
// get the port when the launcher's files are written (launcher_files.h), so a change of --port does
// not make anything new.
#include "core/fs.h"
#include "core/json.h"

#include <string>

namespace kavrel::sandbox {

struct ContentInputs {
    fs::path contentFolder;     // STATE/content
    fs::path launcherResources; // the built launcher's resources (Web/, Runtime/)
    fs::path javaClasses;       // the compiled stand-ins (net/minecraft/..., cpw/..., games/...)
    fs::path realJava;          // this machine's java, run by the archive's java script
};

// The catalogue (STATE/content/catalogue.json):
//   "files":     [{"host", "path", "file", "sha1", "sha256", "size", "type", "private", "mirror"}]
//                "file" is relative to STATE/content/files; "private" files need a session token;
//                "mirror" files are also served by the runtime mirror under their digest ("mirror" is
//                the digest: SHA-1 for library-store files, SHA-256 for the Java archive)
//   "documents": {"minecraft", "lwjgl", "forge"}: metadata documents with URLs without a port
//   "runtime":   [file names in STATE/content/runtime, copied into the launcher's Runtime/ folder]
//   "settings":  {setting name: value} for the digests the generated content fixes
//   "packs":     a summary of the generated packs (names and digests), for tests and people
Json ensureContent(const ContentInputs& inputs);

// The sandbox name of a public host: the last label becomes "localhost"
// ("libraries.minecraft.net" → "libraries.minecraft.localhost").
std::string sandboxHost(const std::string& realHost);

// Every host the sandbox answers for (also those it only names, like the Minecraft API hosts).
const std::vector<std::string>& sandboxHosts();

namespace hosts {
inline const std::string service = "kavrel.localhost"; // auth, portal, cosmetics, runtime mirror, packs
inline const std::string packMirror = "mirror.kavrel.localhost"; // the pack storage's mirror
inline const std::string admin = "admin.localhost";              // faults and counters
inline const std::string telegram = "t.localhost";               // payment links point here
inline const std::string updates = "updates.localhost";          // the launcher's own update feed
} // namespace hosts

} // namespace kavrel::sandbox
