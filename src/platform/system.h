#pragma once
// Questions the launcher asks the operating system about the machine.
#include "core/fs.h"

#include <cstdint>

namespace kavrel {

// Installed physical memory in bytes (0 when the system does not say).
std::uint64_t physicalMemory();

// Free bytes available to the user on the volume that holds `folder`. Throws PlatformError when the
// volume's attributes cannot be read.
std::uint64_t freeSpace(const fs::path& folder);

} // namespace kavrel
