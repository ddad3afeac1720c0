#include "launcher_files.h"
#include "platform/files.h"

#include "base/settings.h"
#include "content.h"
#include "personal_content.h"
#include "core/crypto.h"
#include "runtime/metadata.h"

#include <map>

namespace kavrel::sandbox {

namespace {

const std::vector<std::string>& settingNames() {
    static const std::vector<std::string> names = {
#define KAVREL_SANDBOX_SETTING_NAME(type, name, value) #name,
        KAVREL_SETTINGS_FIELDS(KAVREL_SANDBOX_SETTING_NAME)
#undef KAVREL_SANDBOX_SETTING_NAME
    };
    return names;
}

// "https://host/path" → "https://host:port/path".
std::string withPort(const std::string& url, int port) {
    const std::string scheme = "https://";
    auto slash = url.find('/', scheme.size());
    if (slash == std::string::npos) slash = url.size();
    return url.substr(0, slash) + ":" + std::to_string(port) + url.substr(slash);
}

std::string document(const Json& stored, const std::string& name, int port) {
    Components components = decodeComponents(stored.dump(), name);
    auto place = [port](std::vector<Library>& libraries) {
        for (auto& library : libraries)
            if (library.downloads.artifact)
                library.downloads.artifact->url = withPort(library.downloads.artifact->url, port);
    };
    place(components.libraries);
    if (components.mavenFiles) place(*components.mavenFiles);
    if (components.mainJar && components.mainJar->downloads.artifact)
        components.mainJar->downloads.artifact->url =
            withPort(components.mainJar->downloads.artifact->url, port);
    if (components.assetIndex) components.assetIndex->url = withPort(components.assetIndex->url, port);
    return encodeComponents(components).dump(2) + "\n";
}

bool looksLikeHost(const std::string& name) {
    if (name == "retiredServerHosts") return false;
    for (const char* word : {"Host", "Origin", "Base", "Archive", "Url", "URL"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

} // namespace

Json launcherSettings(int port, const Json& catalogue, const fs::path& launcherResources,
                      const fs::path& authority, std::vector<std::string>* unset) {
    auto at = [port](const std::string& host) { return host + ":" + std::to_string(port); };
    auto originOf = [&](const std::string& host) { return "https://" + at(host); };
    std::string service = originOf(hosts::service);
    std::string mirror = originOf(hosts::packMirror);
    // Every name a setting of this kind has had or is planned to have; only those the launcher's
    // Settings has are written, since it refuses unknown keys.
    std::map<std::string, std::string> wanted = {
        {"modrinthBase", originOf(sandboxHost("modrinth.com"))},
        {"moscowHost", "127.0.0.1"},
        {"asiaHost", "127.0.0.1"},
        {"caBundle", authority.string()},
        {"libraryStoreHost", at(sandboxHost("libraries.minecraft.net"))},
        {"forgeMavenHost", at(sandboxHost("maven.minecraftforge.net"))},
        {"lwjglBuildHost", at(sandboxHost("build.lwjgl.org"))},
        {"temurinArchive", originOf(sandboxHost("github.com")) + "/adoptium/temurin17-binaries/"},
        {"serviceOrigin", service},
        {"serviceOrigin", service},
        {"serviceHost", at(hosts::service)},
        {"versionMetadataOrigin", originOf(sandboxHost("piston-meta.mojang.com"))},
        {"assetStoreOrigin", originOf(sandboxHost("resources.download.minecraft.net"))},
        {"minecraftAuthOrigin", originOf(sandboxHost("authserver.mojang.com"))},
        {"minecraftAccountOrigin", originOf(sandboxHost("api.mojang.com"))},
        {"packStorageOrigin", service},
        {"packMirrorOrigin", mirror},
        {"packStorageBase", service + "/kavrelgames/packs-private/"},
        {"packMirrorBase", mirror + "/kavrelgames/packs-private/"},
        {"packStorageHost", at(hosts::service)},
        {"packMirrorHost", at(hosts::packMirror)},
        {"telegramHost", hosts::telegram},
        {"telegramLinkHost", at(hosts::telegram)},
    };
    for (const auto& [name, value] : catalogue["settings"].items())
        wanted[name] = value.get<std::string>();
    if (auto agent = readFile(launcherResources / "Runtime" / "dravik-startup.jar"))
        wanted["dravikStartupSha256"] = sha256Hex(*agent);

    Json settings = Json::object();
    for (const auto& name : settingNames()) {
        if (auto found = wanted.find(name); found != wanted.end())
            settings[name] = found->second;
        else if (unset && looksLikeHost(name))
            unset->push_back(name);
    }
    return settings;
}

LauncherFiles writeLauncherFiles(const fs::path& state, int port, const Json& catalogue,
                                 const fs::path& launcherResources, const fs::path& authority, int pingPort) {
    LauncherFiles files{state / "resources", state / "settings.json", {}};
    fs::path staging = hiddenTempPath(state, ".resources");
    try {
        createFolders(staging);
        fs::copy(launcherResources, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::path runtime = staging / "Runtime";
        createFolders(runtime);
        for (const auto& name : catalogue["runtime"])
            fs::copy_file(state / "content" / "runtime" / name.get<std::string>(),
                          runtime / name.get<std::string>(), fs::copy_options::overwrite_existing);
        for (const char* name : {"minecraft", "lwjgl", "forge"})
            atomicWrite(runtime / (std::string(name) + ".json"),
                        document(catalogue["documents"][name], name, port));
        writePersonalFiles(runtime, catalogue.value("personal", Json()), port, authority);
        if (fs::exists(files.resources))
            replaceItem(files.resources, staging);
        else
            fs::rename(staging, files.resources);
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
    Json settings = launcherSettings(port, catalogue, launcherResources, authority, &files.unset);
    if (pingPort > 0) settings["regionPingPort"] = pingPort;
    atomicWrite(files.settings, settings.dump(2) + "\n");
    return files;
}

} // namespace kavrel::sandbox
