#include "app/launcher.h"

#include "app/state_event.h"
#include "platform/trash.h"
#include "base/start_values.h"
#include "base/page_events.h"
#include "core/errors.h"
#include "base/library_layout.h"
#include "base/temporary_sweep.h"

#include <algorithm>

namespace kavrel {

namespace {

void removeStaleArgumentFiles(const fs::path& auth) {
    std::error_code error;
    for (auto it = fs::directory_iterator(auth, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("launch-") && name.ends_with(".args")) removeQuietly(it->path());
    }
}

// The program, its "Info.json" and resources/ share one folder: the install folder an update replaces.
fs::path installFolder(const Locations& locations) { return locations.resources.parent_path(); }

std::unique_ptr<SelfUpdateFramework> makeUpdateFramework(Host& host, const Locations& locations,
                                                         const Settings& settings) {
    SelfUpdateOptions options;
    options.installFolder = installFolder(locations);
    options.info = readApplicationInfo(options.installFolder);
    options.dataFolder = locations.storage / "Updates";
    options.caBundle = settings.caBundle;
    options.every = [&host](std::chrono::milliseconds interval, std::function<void()> job) {
        host.every(interval, std::move(job));
    };
    options.terminate = [&host] { host.terminate(); };
    return std::make_unique<SelfUpdateFramework>(host, std::move(options));
}

} // namespace

Launcher::Launcher(const fs::path& home, fs::path resources, Host& host, Settings settings)
    : locations_(Locations::forHome(home, std::move(resources))), host_(host), settings_(std::move(settings)),
      updateFramework_(makeUpdateFramework(host_, locations_, settings_)),
      updates_(readApplicationInfo(installFolder(locations_)), installFolder(locations_), updateFramework_.get()),
      packOperations_(ports(), locations_, transferControl_),
      gameLaunch_(ports(), locations_), gameStart_(ports(), locations_, packOperations_, gameLaunch_),
      social_(ports(), host_, locations_.storage), portal_(ports(), locations_.storage),
      steam_(ports(), locations_.storage, locations_.resources), topup_(ports(), host_, locations_.storage),
      desk_(ports(), host_, transferControl_, deskHooks()),
      personal_(ports(), host, {locations_.storage, locations_.resources, locations_.existingCache}) {}


DeskHooks Launcher::deskHooks() {
    DeskHooks hooks;
    hooks.preflight = [this] { return gameStart_.preflight(); };
    hooks.install = [this](bool repair) {
        packOperations_.install(kBelqar, repair ? InstallMode::repair : InstallMode::firstInstall);
    };
    hooks.updatePack = [this] { packOperations_.updatePack(kBelqar); };
    hooks.prepareRepair = [this] { gameStart_.prepareRepair(); };
    hooks.library = [this] { return locations_.instances(); };
    hooks.instance = [this] { return locations_.instance(kBelqar); };
    hooks.locationFile = locations_.locationFile();
    hooks.trash = moveToTrash;
    return hooks;
}

Launcher::~Launcher() { lifetime_.end(); }

void Launcher::applicationWillTerminate() { updateFramework_->applicationWillTerminate(); }

bool Launcher::gameActive() const {
    return busy_ || hasGame(locations_.gamePID()) || !runningGames_.empty();
}

void Launcher::applicationDidFinishLaunching() {
    // 1. The data folder; a failure is ignored, later operations report their own errors.
    std::error_code ignored;
    fs::create_directories(locations_.storage, ignored);
    // A launcher that quit within a minute of a signed-in start left that start's argument file (it
    // holds the access token) behind; games read theirs the moment they start, so any file left from an
    // earlier run is stale.
    worker_.post([auth = locations_.storage / "Auth"] { removeStaleArgumentFiles(auth); });
    // What a killed run left (temporary files, staging folders) goes the same way.
    worker_.post([data = locations_.storage, location = locations_.locationFile(),
                  now = fs::file_time_type::clock::now()] { sweepTemporaries(data, libraryFolder(data, location), now); });

    // 2–8. Window and web view: the default size is the work area capped at 1280 × 800.
    ScreenSize size{1280, 800};
    if (auto screen = host_.visibleScreenSize())
        size = {std::min(screen->width, 1280), std::min(screen->height, 800)};
    host_.createWindow({"Kavrel Games", size, {840, 560}, locations_.pageFile(), locations_.resources / "Web"});

    // 9. While the window is hidden the page is told to poll the community background itself.
    host_.every(std::chrono::milliseconds(4000), lifetime_.guard([this] {
        if (host_.windowHidden()) emit(event::communityBackgroundPoll());
    }));

    // 10. Self-update changes reach the page only once it has announced itself.
    updates_.onChange = lifetime_.guard([this] {
        if (ready_) emit(event::launcherUpdate(updates_.state()));
    });

    // 11. Self-update never installs while a game or long operation runs.
    updates_.activate([this, alive = lifetime_.token()] { return alive && gameActive(); });
}

bool Launcher::applicationShouldTerminate() {
    if (!busy_) return true;
    host_.showAlert({"Установка ещё идёт", "Когда установка завершится, окно можно будет закрыть.", AlertStyle::modal});
    return false;
}

void Launcher::applicationDidBecomeActive() {
    if (ready_) sendState();
}

bool Launcher::hasPendingWork() const {
    // Service requests waiting for their replies count too: the stdio host must not end under them.
    int online = social_.inFlight() + portal_.inFlight() + steam_.inFlight() + topup_.inFlight();
    return busy_ || worker_.active() || online > 0 || desk_.hasPendingWork() ||
           std::any_of(runningGames_.begin(), runningGames_.end(),
                       [](const auto& entry) { return entry.second->isRunning(); });
}

// ---- events ------------------------------------------------------------------------------------

void Launcher::emit(const Json& event) {
    // Invalid UTF-8 from a tool or a file must not stop an event; it is replaced, never thrown.
    host_.deliverEvent(event.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Launcher::progress(const std::string& message, double fraction) {
    host_.post(lifetime_.guard([this, message, fraction] { emit(event::progress(message, fraction)); }));
}

void Launcher::downloadProgress(std::uint64_t received, std::uint64_t total, double speed, const std::string& name) {
    host_.post(lifetime_.guard(
        [this, received, total, speed, name] { emit(event::downloadProgress(name, received, total, speed)); }));
}

void Launcher::report(const std::exception_ptr& error) {
    busy_ = false;
    emit(event::error(errorText(error)));
    sendState();
}

Json Launcher::stateEvent() { return kavrel::stateEvent({locations_, *this, *this, updates_.state()}); }

void Launcher::sendState() {
    updates_.resumeWhenIdle();
    emit(stateEvent());
}

// ---- running games -----------------------------------------------------------------------------

void Launcher::add(const std::string& key, GameProcessRef process) { runningGames_[key] = std::move(process); }

void Launcher::remove(const std::string& key) { runningGames_.erase(key); }

GameProcessRef Launcher::find(const std::string& key) const {
    auto entry = runningGames_.find(key);
    return entry == runningGames_.end() ? nullptr : entry->second;
}

bool Launcher::anyRunning() const {
    return hasGame(locations_.gamePID()) ||
           std::any_of(runningGames_.begin(), runningGames_.end(),
                       [](const auto& entry) { return entry.second->isRunning(); });
}

} // namespace kavrel
