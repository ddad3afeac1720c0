#include "platform/install_location.h"

#include "core/json.h"
#include "platform/files.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace kavrel {

fs::path runningInstallFolder() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : program.parent_path();
}

ApplicationInfo readApplicationInfo(const fs::path& installFolder) {
    ApplicationInfo info;
    auto text = readFile(installFolder / "Info.json");
    if (!text) return info;
    auto json = parseJson(*text);
    if (!json || !json->is_object()) return info;
    auto entry = [&](const char* key) -> std::optional<std::string> {
        auto it = json->find(key);
        if (it == json->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    info.shortVersion = entry("CFBundleShortVersionString").value_or("");
    info.version = entry("CFBundleVersion").value_or("");
    info.feedUrl = entry("SUFeedURL");
    info.publicEdKey = entry("SUPublicEDKey");
    return info;
}

InstallLocation installLocation(const fs::path& installFolder) {
    struct statvfs volume {};
    if (::statvfs(installFolder.c_str(), &volume) != 0) return InstallLocation::unknown;
    if (volume.f_flag & ST_RDONLY) return InstallLocation::readOnlyVolume;
    fs::path parent = installFolder.parent_path();
    if (::access(parent.c_str(), W_OK | X_OK) != 0 || ::access(installFolder.c_str(), W_OK | X_OK) != 0)
        return InstallLocation::parentReadOnly;
    return InstallLocation::usable;
}

void swapInstallFolder(const fs::path& installFolder, const fs::path& staged) { replaceItem(installFolder, staged); }

} // namespace kavrel
