#include "packs/pack_install.h"

#include "platform/files.h"
#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "base/library_layout.h"
#include "packs/patch_assembly.h"
#include "platform/system.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <vector>

namespace kavrel {

std::string missingFileEntryMessage(const std::string& packName) {
    return "Нет описания файла " + packName + ".";
}
std::string damagedPackFileMessage(const std::string& packName) {
    return "Повреждён файл " + packName + ".";
}
std::string loadingPackMessage(const std::string& packName) {
    return "Загружаем " + packName + "…";
}

std::string forgeGameKey(const std::string& packId, const std::string& dravikId) {
    return packId == dravikId ? "dravik" : "pelkm";
}

namespace {

// The digest of a file that exists; a file that exists but cannot be read is an error, not absence.
std::optional<std::string> digestIfPresent(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    return digest(file);
}

// A temporary name in `folder` with a prefix that tells whose it is: prefix + UUID + suffix.
fs::path taggedTempPath(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    return folder / (prefix + uuidString() + suffix);
}

void copyFile(const fs::path& source, const fs::path& target) {
    std::error_code error;
    fs::copy_file(source, target, error);
    if (error) throwSystemError(error, target.string());
}

// Cuts `file` to its first `prefixBytes` bytes and appends the whole of `tail`, then flushes it, so the
// replacement that follows never swaps in a file the disk does not hold yet.
void spliceTail(const fs::path& file, std::uint64_t prefixBytes, const fs::path& tail) {
    FileDescriptor out = openFile(file, {OpenMode::writeExisting});
    FileDescriptor in = openFile(tail);
    truncateTo(out.get(), prefixBytes, file.string());
    seekTo(out.get(), prefixBytes, file.string());
    std::vector<char> buffer(1 << 20);
    while (size_t n = readSome(in.get(), buffer.data(), buffer.size(), tail.string()))
        writeAll(out.get(), std::string_view(buffer.data(), n), file.string());
    flushToDisk(out.get(), file.string());
    out.close(file.string());
}

// Takes `source` into `mods` as the OptiFine jar when its digest is the expected one. The copy is checked
// again before it is named, so a source that changed while it was copied is never taken in.
void adoptOptiFine(const fs::path& source, const fs::path& mods, const std::string& expected) noexcept {
    try {
        if (!isLowerHex(expected, 64) || anythingAt(mods / kOptiFineJar, Links::noFollow)) return;
        if (digest(source) != expected) return;
        const fs::path temp = taggedTempPath(mods, ".optifine-", ".part");
        RemovedOnExit removeTemp(temp);
        std::error_code error;
        if (!fs::copy_file(source, temp, error) || error) return;
        if (digest(temp) != expected) return;
        fs::rename(temp, mods / kOptiFineJar, error);
        if (!error) removeTemp.release();
    } catch (...) {
        // The pack starts without OptiFine.
    }
}

// A pack's file manifest: file name → storage file. Every entry must decode, as for the release manifest.
std::map<std::string, PackFile> readFileManifest(const fs::path& file) {
    const std::string where = "Runtime/" + file.filename().string();
    auto document = parseJson(readFileOrThrow(file));
    if (!document) throw PackManifestError(where + ": not valid JSON");
    if (!document->is_object()) throw PackManifestError(where + ": expected an object");
    std::map<std::string, PackFile> files;
    for (const auto& [name, value] : document->items()) {
        try {
            files.emplace(name, PackFile::decode(value));
        } catch (const PackManifestError& error) {
            throw PackManifestError(where + ": " + name + "." + error.what());
        }
    }
    return files;
}

// Brings one jar of a Forge pack into place: kept when current, else rebuilt by the patch (from itself
// when it is a known base, else from the storage file) or replaced by the storage file.
void installForgeJar(const PackInstallContext& context, const fs::path& mods, const std::string& fileName,
                     const PackFile& file, const std::optional<DravikPatch>& patch,
                     const std::string& gameKey, const std::string& packName) {
    const fs::path target = mods / fileName;
    const std::optional<std::string> current = digestIfPresent(target);
    const std::string& expected = patch ? patch->sha256 : file.sha256;
    if (current == expected) return;

    fs::path base = target;
    std::optional<std::uint64_t> start;
    const bool knownSource = current && patch && patch->sources.contains(*current);
    if (current && (*current == file.sha256 || knownSource)) {
        if (knownSource) start = patch->sources.at(*current);
    } else {
        context.progress(loadingPackMessage(packName), 0.08);
        base = context.download(file, packName);
    }

    const fs::path stage = hiddenTempPath(mods, ".part");
    RemovedOnExit removeStage(stage);
    if (patch) {
        context.progress(kUpdatingServerList, 0.27);
        patch->assemble(base, stage, context.resources / "Runtime", gameKey, start);
    } else {
        copyFile(base, stage);
    }
    if (digest(stage) != expected) throw LauncherError(damagedPackFileMessage(packName));
    // A missing target is simply renamed to; replaceItem is that rename then.
    replaceItem(target, stage);
    removeStage.release();
    if (base != target) removeQuietly(base);
}

} // namespace

void installForgePack(const PackInstallContext& context, const fs::path& instance, const std::string& gameKey,
                      const std::string& packName, const fs::path& builtinGame) {
    const fs::path mods = gameFolder(instance) / "mods";
    createFolders(mods);
    const fs::path runtime = context.resources / "Runtime";
    const auto manifest = readFileManifest(runtime / (gameKey + ".json"));

    for (const char* fileName : {kClientBaseJar, kCustomNpcsJar}) {
        auto entry = manifest.find(fileName);
        if (entry == manifest.end()) throw LauncherError(missingFileEntryMessage(packName));
        std::optional<DravikPatch> patch;
        if (std::string_view(fileName) == kClientBaseJar) patch = DravikPatch::read(runtime, gameKey);
        installForgeJar(context, mods, fileName, entry->second, patch, gameKey, packName);
    }

    importClientGraphicsMod(mods, context.userDownloads, context.optiFineSha256);
    adoptOptiFine(builtinGame / "mods" / kOptiFineJar, mods, context.optiFineSha256);

    atomicWrite(instance / "mmc-pack.json", readFileOrThrow(runtime / "pelkm-forge.json"));
}

void updatePack(const PackInstallContext& context, const fs::path& instance) {
    const PackRelease release = packRelease(context.resources);
    const fs::path mods = gameFolder(instance) / "mods";
    importClientGraphicsMod(mods, context.userDownloads, context.optiFineSha256);

    // The manifest is ours, but a name that leaves the mods folder is refused all the same.
    if (!isPlainFileName(release.baseJar))
        throw PackManifestError("Runtime/pack.json: baseJar: expected a plain file name");
    const fs::path jar = mods / release.baseJar;
    const std::string current = digest(jar);
    if (current == release.releaseSHA256) return;
    const auto& compatible = release.compatibleSHA256;
    const bool known =
        current == release.baseSHA256 ||
        (compatible && std::find(compatible->begin(), compatible->end(), current) != compatible->end());
    if (!known) throw LauncherError(kOrvantaVersionMismatch);

    const fs::path tail = context.download(release.patch, "Orvanta");
    RemovedOnExit removeTail(tail);
    context.progress(kUpdatingOrvanta, 0.12);
    const fs::path temp = taggedTempPath(mods, ".orvanta-", ".partial");
    RemovedOnExit removeTemp(temp);
    copyFile(jar, temp);
    spliceTail(temp, release.prefixBytes, tail);
    if (digest(temp) != release.releaseSHA256) throw LauncherError(kOrvantaCheckFailed);
    replaceItem(jar, temp);
    removeTemp.release();
}

void importClientGraphicsMod(const fs::path& mods, const std::optional<fs::path>& userDownloads,
                             const std::string& optiFineSha256) noexcept {
    if (!userDownloads) return;
    adoptOptiFine(*userDownloads / kOptiFineJar, mods, optiFineSha256);
}

} // namespace kavrel
