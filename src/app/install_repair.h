#pragma once
// The main pack's instance from its release archive: a first install that creates the instance folder
// and never touches an existing one, and a repair that puts the archive's copies of the pack's own
// content folders back into an existing instance and leaves the player's other files alone. The archive
// is unpacked into a staging folder inside the library, so the final move is a rename on one volume;
// the staging folder and the downloaded archive are removed whatever the outcome.
#include "base/game_pack.h"
#include "core/fs.h"
#include "core/progress.h"
#include "packs/archive_inspection.h"
#include "packs/pack_release.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace kavrel {

inline constexpr const char* kUnpackFailed = "Распаковка не удалась. Проверьте архив и свободное место.";
inline constexpr const char* kPackFolderExists =
    "Папка этой сборки уже существует. Проверьте её в каталоге сборок.";

// "Устанавливаем " + pack + "…".
std::string installingMessage(const std::string& packName);

// The folders of the game folder that belong to the pack and that a repair brings back, in this order.
inline constexpr std::array<const char*, 6> kContentFolders = {"mods",    "libraries", "resourcepacks",
                                                               "scripts", "kubejs",    "defaultconfigs"};

// A first install creates the instance; a repair brings an existing one's pack content back.
enum class InstallMode { firstInstall, repair };

// What an install reaches besides the pack.
struct InstallContext {
    // The library folder that holds the instances (created when missing).
    fs::path library;
    // The application's resources, holding the release manifest "Runtime/pack.json".
    fs::path resources;
    ProgressCallback progress;
    // Fetches a file of the private pack storage and answers the verified local file.
    std::function<fs::path(const PackFile& file, const std::string& name)> download;
    // Archives that declare or write this many bytes are refused.
    long long maxUnpackedBytes = kMaxUnpackedBytes;
};

// Downloads the release archive, checks and unpacks it, checks that it holds a supported game, then
// either moves the instance into the library as "kavrelgames-" + id (a first install; an existing
// folder fails with kPackFolderExists and stays untouched) or repairs the existing instance.
// Throws the manifest, download, inspection and game-check errors unchanged, LauncherError
// (kUnpackFailed, kPackFolderExists), or the file system's error. Blocks for the whole operation.
void install(const InstallContext& context, const GamePack& pack, InstallMode mode);

// The repair of `target` from the unpacked instance `source`: every regular file below the content
// folders of the source's game folder is copied into the target's game folder when it is missing there
// or differs by digest, through a hidden temporary file and a replace. Paths that lead out of the
// target's game folder through symbolic links are skipped. Then the source's "mmc-pack.json" is
// written over the target's. Throws the file system's error; files already replaced stay replaced.
void repairInstance(const fs::path& source, const fs::path& target);

// `path` made absolute with every symbolic link in it resolved, like realpath, also where a link's
// target or the path's tail does not exist yet (such a tail is kept as written, "." and ".." folded).
// Nothing when the links loop or a part of the path cannot be examined.
std::optional<fs::path> resolveLinks(const fs::path& path);

} // namespace kavrel
