#include "app/install_repair.h"
#include "platform/files.h"

#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "base/library_layout.h"
#include "packs/archive_inspection.h"
#include "runtime/forge.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kavrel {

std::string installingMessage(const std::string& packName) {
    return "Устанавливаем " + packName + "…";
}

namespace {

// Links followed while resolving one path before it counts as a loop (the limit realpath uses).
constexpr int kMaxLinkHops = 40;

// Moves the unpacked instance into place; a folder that appeared meanwhile is never replaced.
void moveFolder(const fs::path& from, const fs::path& to) { renameItem(from, to, {RenameMode::noReplace}); }

// Every entry below `folder`, relative to it, in a stable order; a missing folder has none.
std::vector<fs::path> entriesBelow(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return entries;
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error))
        entries.push_back(it->path().lexically_relative(folder));
    if (error) throwSystemError(error, folder.string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) throwSystemError(error, path.string());
    return fs::is_regular_file(status);
}

// Copies `source` over `destination` through a hidden temporary file next to it, so the destination
// always holds either its old content or the whole new file.
void placeCopy(const fs::path& source, const fs::path& destination) {
    createFolders(destination.parent_path());
    const fs::path temp = hiddenTempPath(destination.parent_path(), ".part");
    RemovedOnExit removeTemp(temp);
    std::error_code error;
    fs::copy_file(source, temp, error);
    if (error) throwSystemError(error, destination.string());
    replaceItem(destination, temp);
    removeTemp.release();
}

} // namespace

std::optional<fs::path> resolveLinks(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    // Components still to walk, the next one last.
    std::vector<fs::path> pending;
    for (const fs::path& piece : absolute.relative_path())
        pending.push_back(piece);
    std::reverse(pending.begin(), pending.end());

    fs::path resolved = absolute.root_path();
    int hops = 0;
    while (!pending.empty()) {
        const fs::path piece = std::move(pending.back());
        pending.pop_back();
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / piece;
        // What does not exist yet (also below a file) is no link; anything else that cannot be
        // examined is not trusted. Standard libraries differ in whether a missing path sets `error`.
        const fs::file_status status = fs::symlink_status(next, error);
        if (error && status.type() != fs::file_type::not_found) return std::nullopt;
        error.clear();
        if (!fs::is_symlink(status)) {
            resolved = next;
            continue;
        }
        if (++hops > kMaxLinkHops) return std::nullopt;
        const fs::path target = fs::read_symlink(next, error);
        if (error) return std::nullopt;
        if (target.is_absolute()) resolved = target.root_path();
        const fs::path relative = target.relative_path();
        std::vector<fs::path> pieces(relative.begin(), relative.end());
        pending.insert(pending.end(), pieces.rbegin(), pieces.rend());
    }
    return resolved;
}

void repairInstance(const fs::path& source, const fs::path& target) {
    const fs::path sourceGame = gameFolder(source);
    const fs::path targetGame = gameFolder(target);
    const std::optional<fs::path> containingGame = resolveLinks(targetGame);

    for (const char* folder : kContentFolders) {
        const fs::path sourceFolder = sourceGame / folder;
        for (const fs::path& relative : entriesBelow(sourceFolder)) {
            const fs::path sourceFile = sourceFolder / relative;
            if (!isRegularFile(sourceFile)) continue;
            // Whatever links the player's folders contain, nothing is written outside the game folder;
            // the resolved path is the one written, so the check and the write name the same file.
            const std::optional<fs::path> destination = resolveLinks(targetGame / folder / relative);
            if (!containingGame || !destination ||
                !destination->string().starts_with(containingGame->string() + "/"))
                continue;
            if (anythingAt(*destination, Links::noFollow) && digest(sourceFile) == digest(*destination)) continue;
            placeCopy(sourceFile, *destination);
        }
    }
    atomicWrite(target / "mmc-pack.json", readFileOrThrow(source / "mmc-pack.json"));
}

void install(const InstallContext& context, const GamePack& pack, InstallMode mode) {
    createFolders(context.library);
    const fs::path stage = context.library / (".kavrelgames-stage-" + uuidString());
    makeFolder(stage);
    RemovedOnExit removeStage(stage);

    const PackRelease release = packRelease(context.resources);
    const fs::path archive = context.download(release.archive, "Orvanta");
    RemovedOnExit removeArchive(archive);

    context.progress(installingMessage(pack.name), 0.58);
    const std::string root = inspect(archive, context.maxUnpackedBytes);
    const fs::path unpacked = stage / "unpacked";
    makeFolder(unpacked);
    unpack(archive, unpacked, kUnpackFailed, context.maxUnpackedBytes);
    const fs::path instance = root.empty() ? unpacked : unpacked / root;
    gameUsesForge(instance);

    const fs::path target = instanceFolder(context.library, pack);
    if (mode == InstallMode::firstInstall) {
        if (anythingAt(target, Links::noFollow)) throw LauncherError(kPackFolderExists);
        moveFolder(instance, target);
        return;
    }
    repairInstance(instance, target);
}

} // namespace kavrel
