#pragma once
// Questions the launcher asks the operating system about the machine.
#include "core/fs.h"

#include <cstdint>
#include <optional>

namespace kavrel {

// Installed physical memory in bytes (0 when the system does not say).
std::uint64_t physicalMemory();

// Free bytes available to the user on the volume that holds `folder`. Throws PlatformError when the
// volume's attributes cannot be read.
std::uint64_t freeSpace(const fs::path& folder);

// The current user's Downloads folder, the first the platform names: on macOS "Downloads" in the
// home folder; elsewhere XDG_DOWNLOAD_DIR of the user's "user-dirs.dirs" when it names one, else
// "Downloads" in the home folder. Nothing when no home folder is known. Not checked to exist.
std::optional<fs::path> userDownloadsFolder();

} // namespace kavrel
