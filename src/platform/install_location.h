#pragma once
// Where the launcher is installed, and the one step that replaces that installation. The install
// folder is the counterpart of the macOS application bundle: the folder that holds the program, its
// "Info.json" and its resources.
#include "core/fs.h"
#include "platform/update_framework.h"

namespace kavrel {

// The folder that holds the running program.
fs::path runningInstallFolder();

// "Info.json" in `installFolder`; a missing or unreadable file gives an empty record.
ApplicationInfo readApplicationInfo(const fs::path& installFolder);

enum class InstallLocation {
    usable,          // the folder can be replaced in place
    unknown,         // the volume's flags could not be read
    readOnlyVolume,  // a read-only mount (the counterpart of a disk image)
    parentReadOnly,  // the folder that holds the install folder is not writable by this user
};
// Replacing the install folder means making a sibling of it and swapping the two, so the folder that
// contains it must be writable, and the install folder itself, whose old copy is removed afterwards.
InstallLocation installLocation(const fs::path& installFolder);

// Puts `staged` (a complete install folder on the same volume) in place of `installFolder` in one
// atomic step; the old installation is removed afterwards. Throws PlatformError; on failure the old
// installation is untouched.
void swapInstallFolder(const fs::path& installFolder, const fs::path& staged);

} // namespace kavrel
