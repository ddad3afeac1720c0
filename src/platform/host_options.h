#pragma once
#include "base/settings.h"
#include "core/fs.h"

#include <optional>

namespace kavrel {

// What the entry point hands a host.
struct HostOptions {
    fs::path home;      // the player's home folder (from HOME)
    fs::path resources; // the folder holding Web/ and Runtime/
    Settings settings;
    // Stdio host only: the path every save panel answers with; panels are cancelled without it.
    std::optional<fs::path> saveTo;
    // Stdio host only: the folder every folder panel answers with; cancelled without it.
    std::optional<fs::path> chooseFolder;
};

int runHeadlessHost(const HostOptions& options);
int runGtkHost(int argc, char** argv, const HostOptions& options);

} // namespace kavrel
