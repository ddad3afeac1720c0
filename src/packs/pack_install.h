#pragma once
// Bringing a pack's own mod files up to date before it starts. The Forge packs check their two large
// jars against a shipped file manifest and rebuild or download what is stale; the main pack keeps its
// main mod current with a tail patch over a shared prefix. New content is always built under a hidden
// temporary name in the mods folder and replaces the installed file only after its digest checks out,
// so a failure leaves the installed jar exactly as it was.
#include "core/fs.h"
#include "core/progress.h"
#include "packs/pack_release.h"

#include <functional>
#include <optional>
#include <string>

namespace kavrel {

inline constexpr const char* kOptiFineJar = "OptiFine_1.20.1_HD_U_I6.jar";
inline constexpr const char* kClientBaseJar = "clientbase.jar";
inline constexpr const char* kCustomNpcsJar = "CustomNPCs.jar";

inline constexpr const char* kOrvantaVersionMismatch =
    "Версия основного мода Orvanta не совпадает с версией сборки.";
inline constexpr const char* kOrvantaCheckFailed = "Проверка обновления Orvanta не прошла.";
inline constexpr const char* kUpdatingOrvanta = "Обновляем Orvanta…";
inline constexpr const char* kUpdatingServerList = "Обновляем список серверов…";

// "Нет описания файла " + pack + ".", "Повреждён файл " + pack + ".", "Загружаем " + pack + "…".
std::string missingFileEntryMessage(const std::string& packName);
std::string damagedPackFileMessage(const std::string& packName);
std::string loadingPackMessage(const std::string& packName);

// What pack installation reaches outside the pack's own folder.
struct PackInstallContext {
    // The application's resources; the manifests and patch pieces are in its "Runtime" folder.
    fs::path resources;
    ProgressCallback progress;
    // Fetches a file of the private pack storage and answers the verified local file; `name` only
    // labels the progress. The caller of this context decides when that file is removed.
    std::function<fs::path(const PackFile& file, const std::string& name)> download;
    // The player's own Downloads folder, where a downloaded OptiFine jar may wait; nothing when the
    // platform names none.
    std::optional<fs::path> userDownloads;
    // The SHA-256 an OptiFine jar must have to be taken in (not a 64-digit digest: none is taken).
    std::string optiFineSha256;
};

// The game key of a Forge pack: "dravik" for the Dravik pack, "pelkm" for every other one. It names the
// file manifest (key + ".json") and the patch pieces (key + "-patch.json", "-head.bin", "-tail.bin").
std::string forgeGameKey(const std::string& packId, const std::string& dravikId);

// Makes `instance`'s mods folder hold the manifest's clientbase.jar and CustomNPCs.jar, takes in an
// OptiFine jar from the player's Downloads or from the main pack's mods folder (`builtinGame` is that
// pack's game folder), and writes the Forge instance description "mmc-pack.json". `packName` is
// shown in progress and messages. Throws LauncherError (missingFileEntryMessage,
// damagedPackFileMessage) or the manifest, patch, download and file system errors unchanged. A
// downloaded base is deleted after success and left for the next run after a failure.
void installForgePack(const PackInstallContext& context, const fs::path& instance, const std::string& gameKey,
                      const std::string& packName, const fs::path& builtinGame);

// Brings the main mod jar of `instance` to the release: nothing when it is current; otherwise its first
// prefixBytes bytes followed by the downloaded tail replace it once the result has releaseSHA256.
// Throws LauncherError (kOrvantaVersionMismatch, kOrvantaCheckFailed) or the manifest, download and
// file system errors unchanged; the downloaded tail and the temporary file never outlive the call.
void updatePack(const PackInstallContext& context, const fs::path& instance);

// Copies the OptiFine jar from the player's Downloads folder into `mods` when it is not there yet and
// has the expected digest. Every failure leaves `mods` as it was and is swallowed: the pack simply
// starts without OptiFine.
void importClientGraphicsMod(const fs::path& mods, const std::optional<fs::path>& userDownloads,
                             const std::string& optiFineSha256) noexcept;

} // namespace kavrel
