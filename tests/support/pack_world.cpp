#include "support/pack_world.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace kavrel::test {

namespace {

constexpr const char* kStoragePath = "/kavrelgames/packs-private/";

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

PackWorld::PackWorld() : savedHome_(environment("HOME")), savedConfig_(environment("XDG_CONFIG_HOME")) {
    ::setenv("HOME", (home / "user").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    settings.serviceOrigin = server.origin(kStorageHost);
    settings.packMirrorOrigin = server.origin(kMirrorHost);
    settings.stallSeconds = 2;
    createFolders(runtime);
    createFolders(store);
}

PackWorld::~PackWorld() {
    restore("HOME", savedHome_);
    restore("XDG_CONFIG_HOME", savedConfig_);
}

void PackWorld::start() {
    launcher = std::make_unique<Launcher>(home.path(), resources, host, settings);
    const fs::path auth = launcher->locations().storage / "Auth";
    createFolders(auth);
    ::chmod(auth.c_str(), 0700);
    atomicWrite(auth / "social.session", kToken, fs::perms(0600));
    for (const std::string& name : namesIn(store)) {
        Route route;
        route.file = store / name;
        route.bearer = kToken;
        server.route(kStorageHost, kStoragePath + name, std::move(route));
    }
}

void PackWorld::serveInstead(const std::string& name, std::string bytes) {
    Route route;
    route.bytes = std::make_shared<const std::string>(std::move(bytes));
    route.bearer = kToken;
    server.route(kStorageHost, kStoragePath + name, std::move(route));
}

size_t PackWorld::storageRequests(const std::string& name) const {
    return server.requests(kStorageHost, kStoragePath + name) +
           server.requests(kMirrorHost, kStoragePath + name);
}

size_t PackWorld::allStorageRequests() const {
    return server.totalRequests();
}

fs::path PackWorld::packDownloads() const {
    return launcher->locations().storage / "Downloads";
}

std::vector<std::string> PackWorld::progressMessages() {
    host.loop.drain();
    std::vector<std::string> messages;
    for (const Json& event : host.eventsOf("progress"))
        messages.push_back(event.value("message", ""));
    return messages;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kavrel::test
