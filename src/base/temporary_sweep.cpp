#include "base/temporary_sweep.h"

#include "base/library_layout.h"

#include <array>
#include <system_error>

namespace kavrel {

namespace {

constexpr std::string_view kStagePrefix = ".kavrelgames-stage-";
constexpr std::string_view kJavaStagePrefix = "Java-";
constexpr std::string_view kInstancePrefix = "kavrelgames-";
// The game folder's folders the launcher writes into: the pack's content folders and its config.
constexpr std::array<const char*, 7> kWrittenFolders = {
    "mods", "libraries", "resourcepacks", "scripts", "kubejs", "defaultconfigs", "config"};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) return false;
    }
    return true;
}

bool isRealFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool isRealFile(const fs::directory_entry& entry) {
    std::error_code error;
    return fs::is_regular_file(entry.symlink_status(error));
}

void removeFile(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Removes matching temporary files below `folder` (directly in it only, unless `recursive`), and with
// `staging` also the launcher's staging folders met on the way (`skip` is a subtree left alone).
void sweepFolder(const fs::path& folder, fs::file_time_type startedAt, bool recursive, bool staging,
                 const fs::path& skip = {}) {
    if (!isRealFolder(folder)) return;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        const fs::file_status status = entry.symlink_status(ignored);
        std::error_code timeError;
        const fs::file_time_type changed = entry.last_write_time(timeError);
        const bool old = !timeError && changed < startedAt;
        if (fs::is_directory(status)) {
            if (staging && isStagingFolderName(name) && old) {
                it.disable_recursion_pending();
                removeQuietly(entry.path());
            } else if (!recursive || (!skip.empty() && entry.path() == skip)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (old && isRealFile(entry) && isTemporaryFileName(name)) removeFile(entry.path());
    }
}

} // namespace

bool isTemporaryFileName(std::string_view name) {
    if (!name.starts_with('.')) return false;
    name.remove_prefix(1);
    if (name.ends_with(".partial"))
        name.remove_suffix(8);
    else if (name.ends_with(".part"))
        name.remove_suffix(5);
    else
        return false;
    if (name.size() < 36 || !isUuid(name.substr(name.size() - 36))) return false;
    std::string_view tag = name.substr(0, name.size() - 36);
    if (tag.empty()) return true;
    if (!tag.ends_with('-') || tag.size() < 2) return false;
    tag.remove_suffix(1);
    for (char c : tag)
        if (c < 'a' || c > 'z') return false;
    return true;
}

bool isStagingFolderName(std::string_view name) {
    for (std::string_view prefix : {kStagePrefix, kJavaStagePrefix})
        if (name.starts_with(prefix) && isUuid(name.substr(prefix.size()))) return true;
    return false;
}

void sweepTemporaries(const fs::path& storage, const fs::path& library,
                      fs::file_time_type startedAt) noexcept {
    try {
        startedAt -= kSweepMargin;
        const fs::path libraryPath = library.lexically_normal();
        sweepFolder(storage.lexically_normal(), startedAt, true, true, libraryPath);

        if (!isRealFolder(libraryPath)) return;
        sweepFolder(libraryPath, startedAt, false, true);
        std::error_code error;
        for (fs::directory_iterator it(libraryPath, error), end; !error && it != end; it.increment(error)) {
            const fs::path instance = it->path();
            if (!instance.filename().string().starts_with(kInstancePrefix) || !isRealFolder(instance))
                continue;
            sweepFolder(instance, startedAt, false, false);
            const fs::path game = gameFolder(instance);
            if (!isRealFolder(game)) continue;
            for (const char* folder : kWrittenFolders)
                sweepFolder(game / folder, startedAt, true, false);
        }
    } catch (...) {
        // The next start tries again.
    }
}

} // namespace kavrel
