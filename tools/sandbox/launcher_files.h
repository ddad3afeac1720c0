#pragma once
// What the launcher needs to run against the sandbox without knowing about it: a resources folder
// (the built launcher's own, with the Runtime documents the sandbox generated) and a settings
// override that points every host and origin at the sandbox and carries the digests of its content.
#include "core/fs.h"
#include "core/json.h"

#include <string>
#include <vector>

namespace kavrel::sandbox {

struct LauncherFiles {
    fs::path resources; // STATE/resources
    fs::path settings;  // STATE/settings.json
    // Settings that look like hosts or origins but that this sandbox does not set: a sign that the
    // launcher grew a service the sandbox does not know yet.
    std::vector<std::string> unset;
};

// `pingPort` is the status server's port the region probe is pointed at (0: none runs, left alone).
LauncherFiles writeLauncherFiles(const fs::path& state, int port, const Json& catalogue,
                                 const fs::path& launcherResources, const fs::path& authority, int pingPort = 0);

// The settings override as a JSON object (only keys the launcher's settings have).
Json launcherSettings(int port, const Json& catalogue, const fs::path& launcherResources,
                      const fs::path& authority, std::vector<std::string>* unset = nullptr);

} // namespace kavrel::sandbox
