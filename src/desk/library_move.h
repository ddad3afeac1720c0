#pragma once
// Moving the game library to another folder (another disk): the main pack's instance is copied, the
// copy is checked file by file, and only then does the library location file point at the new
// library and the old instance go to the Trash. Until the location file is written the old library
// stays in use; a failure after the copy leaves the copy where it is.
#include "core/fs.h"

#include <functional>
#include <optional>

namespace kavrel {

inline constexpr const char* kChooseEmptyFolder = "Выбери другую пустую папку.";
inline constexpr const char* kCopyCheckFailed = "Проверка копии не прошла.";
inline constexpr const char* kFolderUnavailable = "Папка недоступна.";

struct LibraryMove {
    fs::path library;      // the current library folder (instances)
    fs::path instance;     // the main pack's instance folder in it, the one that is moved
    fs::path locationFile; // the library location file
    // Puts the old instance where the player can still take it back (the system Trash).
    std::function<void(const fs::path&)> trash;
    // Called once the copy is in place and before it is checked; lets tests change the copy.
    std::function<void(const fs::path& copy)> copied;
};

// The new library for a folder the player chose: the folder with its symbolic links resolved, plus
// "Kavrel Games Library".
fs::path libraryTarget(const fs::path& chosen);

// Moves the instance into `target` (a new folder "Kavrel Games Library"). Refuses with
// LauncherError(kChooseEmptyFolder) — before anything is created — when there is no target, something
// exists at its path, it lies inside the current library, or its path holds ":" (a folder name the
// location file and Finder both treat specially). Throws LauncherError(kCopyCheckFailed) when a file
// of the copy differs, LauncherError(kFolderUnavailable) when the instance cannot be walked, and the
// file system's errors otherwise.
void moveLibrary(const LibraryMove& move, const std::optional<fs::path>& target);

} // namespace kavrel
