#include "runtime/java_runtime.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"
#include "platform/process_runner.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

namespace kavrel {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The java of the Java 17 the system's locator names. A locator that is missing, fails or names
// nothing usable only means there is no installed Java to prefer.
std::optional<fs::path> installedJava(const Settings& settings) {
    std::string output;
    try {
        output = run(settings.javaLocator, {"-v", "17"});
    } catch (...) {
        return std::nullopt;
    }
    std::string_view folder = trimmed(output);
    if (folder.empty()) return std::nullopt;
    fs::path java = fs::path(folder) / "bin/java";
    if (!isExecutableFile(java)) return std::nullopt;
    return java;
}

// Makes `bundle` the private runtime at `target`: a move, or one atomic swap with an earlier runtime.
void installPrivateRuntime(const fs::path& bundle, const fs::path& target) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        replaceItem(target, bundle);
        return;
    }
    renameItem(bundle, target);
}

} // namespace

std::string javaArchiveUrl(const Settings& settings) {
    std::string url = settings.temurinArchive;
    if (url.empty() || url.back() != '/') url += '/';
    return url + kTemurinArchivePath;
}

fs::path findJava(const RuntimeContext& context) {
    if (auto java = installedJava(context.settings)) return *java;

    const fs::path privateRuntime = context.runtime / kPrivateJava;
    if (isExecutableFile(privateRuntime / kBundleJava)) return privateRuntime / kBundleJava;

    context.progress(kDownloadingJava, 0.82);
    const std::string& expected = context.settings.javaArchiveSha256;
    // Without the published digest nothing downloaded could be trusted, so nothing is downloaded.
    if (!isLowerHex(expected, 64)) throw LauncherError(kJavaDownloadFailed);

    // Removed with everything in it when the call ends, however it ends.
    RemovedOnExit staging(context.runtime / ("Java-" + uuidString()));
    createFolders(staging.path());
    const fs::path archive = staging.path() / "java.tar.gz";
    auto archiveMatches = [&] {
        try {
            return digest(archive) == expected;
        } catch (...) {
            return false;
        }
    };
    try {
        runtimeDownload(context.settings, javaArchiveUrl(context.settings), expected, archive, 240,
                        archiveMatches);
    } catch (...) {
        throw LauncherError(kJavaDownloadFailed);
    }
    // The check above judged a download attempt; this one judges the file tar is about to read.
    if (digest(archive) != expected) throw LauncherError(kJavaCheckFailed);

    run("/usr/bin/tar", {"-xzf", archive.string(), "-C", staging.path().string()});

    std::error_code error;
    fs::directory_iterator entries(staging.path(), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path entry = entries->path();
        if (!isExecutableFile(entry / kBundleJava)) continue;
        installPrivateRuntime(entry, privateRuntime);
        return privateRuntime / kBundleJava;
    }
    if (error) throwSystemError(error, staging.path().string());
    throw LauncherError(kJavaNotInArchive);
}

} // namespace kavrel
