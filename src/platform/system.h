#pragma once
// Questions the launcher asks the operating system about the machine.
#include "core/fs.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel {

// Installed physical memory in bytes (0 when the system does not say).
std::uint64_t physicalMemory();

// Free bytes available to the user on the volume that holds `folder`. Throws PlatformError when the
// volume's attributes cannot be read.
std::uint64_t freeSpace(const fs::path& folder);

// The player's home folder: HOME, else the user database's entry. Nothing when neither names one.
std::optional<fs::path> userHomeFolder();

// This program's own executable file, links resolved; nothing when the system does not say. (Linux:
// /proc/self/exe; macOS: _NSGetExecutablePath, then realpath.)
std::optional<fs::path> executablePath();

// Sets a variable of this process's environment, inherited by every child started later. Not
// thread-safe: call it before any other thread exists.
void setEnvironmentVariable(const std::string& name, const std::string& value);

// The current user's Downloads folder, the first the platform names: on macOS "Downloads" in the
// home folder; elsewhere XDG_DOWNLOAD_DIR of the user's "user-dirs.dirs" when it names one, else
// "Downloads" in the home folder. Nothing when no home folder is known. Not checked to exist.
std::optional<fs::path> userDownloadsFolder();

} // namespace kavrel
