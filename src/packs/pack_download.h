#pragma once
// The one way a file of the private pack storage reaches the disk: a resumable, token-authorised
// /usr/bin/curl download into the Downloads folder, from the primary storage and its mirror in turn
// (four attempts), reported once a second, checked by size and SHA-256. Nothing on disk is fetched
// twice: a partial file is resumed from its length, and a complete one that verifies is returned
// without any network access.
#include "base/settings.h"
#include "core/fs.h"
#include "packs/pack_release.h"
#include "runtime/transfer_control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kavrel {

inline constexpr const char* kPackDiskWriteFailed = "Не удалось записать сборку на диск.";
inline constexpr const char* kPackChecksumMismatch = "Контрольная сумма загрузки не совпала. Повтори запуск.";
// All attempts used and the file still short; the partial file stays for the next run.
std::string packIncompleteMessage(std::uint64_t received, std::uint64_t total);

// received bytes, total bytes, speed in bytes per second (never negative), the download's display name.
using PackProgress =
    std::function<void(std::uint64_t received, std::uint64_t total, double speed, const std::string& name)>;

struct PackDownloadContext {
    // The launcher's storage folder: the session token is read from it, files land in its Downloads.
    fs::path storage;
    const Settings& settings;
    // Pauses hold the next attempt and suspend the running curl; the speed cap applies per attempt.
    TransferControl& transferControl;
    // Called from a timer thread of its own, concurrently with the download.
    PackProgress progress;
};

// The two storage bases, each ending in "/kavrelgames/packs-private/".
std::string packStorageBase(const Settings& settings);
std::string packMirrorBase(const Settings& settings);

// Where a download of `file` lands and stays: storage + "Downloads/" + name + ".partial".
fs::path packPartialFile(const fs::path& storage, const PackFile& file);

// Downloads `file` and returns its complete, verified partial file. Blocks the calling thread (never
// the main thread). Throws GameAuthError("signin_required") when no one is signed in (nothing on disk
// is touched then), PackManifestError for a name that is not a plain file name, LauncherError with
// kPackDiskWriteFailed, kPackChecksumMismatch or packIncompleteMessage, and the platform's errors.
fs::path downloadPackFile(const PackDownloadContext& context, const PackFile& file, const std::string& name);

} // namespace kavrel
