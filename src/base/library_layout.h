#pragma once
// Where the packs' instances live and how their game folders are found.
#include "base/game_pack.h"
#include "core/fs.h"

namespace kavrel {

inline constexpr const char* kLibraryFolderName = "Kavrel Games Library";

// The library folder: the text of `locationFile` when it begins with "/" and ends with
// "/Kavrel Games Library" (taken exactly, no trimming), otherwise storage + "Instances".
fs::path libraryFolder(const fs::path& storage, const fs::path& locationFile);

// library + "kavrelgames-" + id (not created).
fs::path instanceFolder(const fs::path& library, const GamePack& pack);

// ".minecraft" in the instance, except when only "minecraft" exists.
fs::path gameFolder(const fs::path& instance);

// A pack counts as installed when its instance folder holds "mmc-pack.json".
bool isInstalled(const fs::path& instance);

} // namespace kavrel
