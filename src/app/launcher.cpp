#include "app/launcher.h"

#include "base/library_layout.h"

#include <algorithm>

namespace kavrel {

namespace {
fs::path applicationSupport(const fs::path& home) { return home / "Library/Application Support"; }

void removeStaleArgumentFiles(const fs::path& auth) {
    std::error_code error;
    for (auto it = fs::directory_iterator(auth, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("launch-") && name.ends_with(".args")) removeQuietly(it->path());
    }
}
// The program, its "Info.json" and resources/ share one folder: the install folder an update replaces.
std::unique_ptr<SelfUpdateFramework> makeUpdateFramework(Host& host, const fs::path& installFolder,
                                                         const fs::path& storage, const Settings& settings) {
    SelfUpdateOptions options;
    options.info = readApplicationInfo(installFolder);
    options.installFolder = installFolder;
    options.dataFolder = storage / "Updates";
    options.caBundle = settings.caBundle;
    options.every = [&host](std::chrono::milliseconds interval, std::function<void()> job) {
        host.every(interval, std::move(job));
    };
    options.terminate = [&host] { host.terminate(); };
    return std::make_unique<SelfUpdateFramework>(host, std::move(options));
}
} // namespace

Launcher::Launcher(const fs::path& home, fs::path resourcesFolder, Host& host, Settings launcherSettings)
    : storage(applicationSupport(home) / "Kavrel Games"), existingCache(applicationSupport(home) / "PrismLauncher"),
      resources(std::move(resourcesFolder)),
      updateFramework(makeUpdateFramework(host, resources.parent_path(), storage, launcherSettings)),
      updates(readApplicationInfo(resources.parent_path()), resources.parent_path(), updateFramework.get()),
      settings(std::move(launcherSettings)), host_(host) {}

// A downloaded update waiting for the quit is swapped in now, as the launcher ends.
Launcher::~Launcher() {
    *alive_ = false;
    updateFramework->applicationWillTerminate();
}

fs::path Launcher::instances() const { return libraryFolder(storage, locationFile()); }

fs::path Launcher::instance(const GamePack& pack) const { return instanceFolder(instances(), pack); }

bool Launcher::gameActive() const {
    return busy || hasGame() || !runningGames.empty();
}

void Launcher::applicationDidFinishLaunching() {
    // 1. The data folder; a failure is ignored, later operations report their own errors.
    std::error_code ignored;
    fs::create_directories(storage, ignored);
    // A launcher that quit within a minute of a signed-in start left that start's argument file (it
    // holds the access token) behind; games read theirs the moment they start, so any file left from an
    // earlier run is stale.
    worker.post([auth = storage / "Auth"] { removeStaleArgumentFiles(auth); });

    // 2–8. Window and web view: the default size is the work area capped at 1280 × 800.
    ScreenSize size{1280, 800};
    if (auto screen = host_.visibleScreenSize())
        size = {std::min(screen->width, 1280), std::min(screen->height, 800)};
    host_.createWindow({"Kavrel Games", size, {840, 560}, pageFile(), resources / "Web"});

    // 9. While the window is hidden the page is told to poll the community background itself.
    std::weak_ptr<bool> alive = alive_;
    host_.every(std::chrono::milliseconds(4000), [this, alive] {
        auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) return;
        if (host_.windowHidden()) emit({{"kind", "community-background-poll"}});
    });

    // 10. Self-update changes reach the page only once it has announced itself.
    updates.onChange = [this, alive] {
        auto stillAlive = alive.lock();
        if (stillAlive && *stillAlive && ready) emit({{"kind", "launcher-update"}, {"updates", updates.state()}});
    };

    // 11. Self-update never installs while a game or long operation runs.
    updates.activate([this, alive] {
        auto stillAlive = alive.lock();
        return stillAlive && *stillAlive && gameActive();
    });
}

bool Launcher::applicationShouldTerminate() {
    if (!busy) return true;
    host_.showAlert({"Установка ещё идёт", "Когда установка завершится, окно можно будет закрыть.", false});
    return false;
}

void Launcher::applicationDidBecomeActive() {
    if (ready) sendState();
}

bool Launcher::hasPendingWork() const {
    return busy || worker.active() ||
           std::any_of(runningGames.begin(), runningGames.end(), [](const auto& entry) { return entry.second->isRunning(); });
}

} // namespace kavrel
