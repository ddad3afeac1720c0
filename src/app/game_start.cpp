// "Play": the guards, the space and memory check, and the flow that hops between the main thread
// and `worker` until the game runs.
#include "app/game_start.h"

#include "base/library_layout.h"
#include "base/page_events.h"
#include "core/errors.h"
#include "runtime/game_preparation.h"
#include "platform/http.h"
#include "platform/system.h"
#include "services/game_auth.h"
#include "services/service_requests.h"

namespace kavrel {

namespace {

constexpr const char* kAlreadyStarting = "Эта сборка уже запускается или работает.";
constexpr const char* kNotEnoughRoom = "Проверь свободное место и оперативную память в центре Kavrel.";
constexpr const char* kAttachDisk = "Подключи диск с игрой.";
constexpr const char* kPreparing = "Готовим сборку…";

constexpr std::uint64_t kGiB = 1'073'741'824;

} // namespace

Json GameStart::preflight() {
    const fs::path& storage = locations_.storage;
    fs::path library = locations_.instances();
    std::error_code error;
    bool libraryExists = fs::is_directory(library, error);
    if (!libraryExists && library != storage / "Instances") throw LauncherError(kAttachDisk);
    fs::path measured = libraryExists ? library : storage;

    std::uint64_t free = freeSpace(measured);
    bool installed = isInstalled(locations_.instance(kBelqar));
    std::uint64_t need = installed ? kGiB : 2 * packs_.packRelease().archive.bytes + 2 * kGiB;
    std::uint64_t ram = physicalMemory();
    bool running = hasGame(locations_.gamePID());
    return {{"ram", ram},           {"free", free},       {"need", need},
            {"ready", free >= need && ram >= 4 * kGiB && !running},
            {"running", running},   {"installed", installed}};
}

void GameStart::start(const GamePack& pack, const std::string& nickname, GameWindowSize size,
                      GameDestination destination) {
    EventSink& events = ports_.events;
    GameProcessRef game = ports_.games.find(pack.id);
    if (ports_.busy.isBusy() || hasGame(locations_.gamePID()) || (game && game->isRunning())) {
        events.emit(event::error(kAlreadyStarting));
        events.sendState();
        return;
    }
    auto secret = socialSecret(locations_.storage);
    if (!secret) {
        events.emit(event::signinRequired());
        return;
    }
    try {
        Json check = preflight();
        if (booleanAt(check, "ready") != true) {
            events.report(std::make_exception_ptr(LauncherError(kNotEnoughRoom)));
            return;
        }
    } catch (...) {
        // A check that cannot be made does not keep the player from playing.
    }
    ports_.busy.setBusy(true);
    events.progress(kPreparing, 0.04);
    startFlow(pack, nickname, size, destination, *secret);
}

void GameStart::failStart(const std::exception_ptr& error) {
    EventSink& events = ports_.events;
    try {
        std::rethrow_exception(error);
    } catch (const GameAuthError& auth) {
        if (auth.code == "signin_required") {
            ports_.busy.setBusy(false);
            events.emit(event::signinRequired());
            events.sendState();
            return;
        }
        events.report(error);
    } catch (const NetworkError&) {
        // The player reads the auth service's "unavailable" sentence for any network failure.
        events.report(std::make_exception_ptr(GameAuthError("unavailable")));
    } catch (...) {
        events.report(error);
    }
}

Task GameStart::startFlow(GamePack pack, std::string nickname, GameWindowSize size, GameDestination destination,
                         std::string secret) {
    // Every lambda and awaiter below is a named local: GCC 12 destroys temporaries inside a co_await
    // expression twice, which corrupts the captured strings.
    GameCredential credential;
    try {
        auto packSteps = [this, pack] {
            if (pack == kPelkm || pack == kDravik) {
                packs_.installForgePack(pack);
                return;
            }
            if (!isInstalled(locations_.instance(pack))) packs_.install(pack, InstallMode::firstInstall);
            packs_.updatePack(pack);
        };
        auto packStepsDone = onWorker(ports_.worker, ports_.main, std::move(packSteps));
        co_await packStepsDone;
        GameAuth auth(locations_.storage, ports_.settings);
        auto issued = auth.issue(ports_.main, nickname, secret);
        credential = co_await issued;
    } catch (...) {
        failStart(std::current_exception());
        co_return;
    }
    try {
        auto preparation = [this, pack, nickname, size, destination, credential] {
            return prepareGame(preparationContext(), pack, nickname, size, destination, credential,
                               PreparationMode::start);
        };
        auto prepared = onWorker(ports_.worker, ports_.main, std::move(preparation));
        GameSession session = co_await prepared;
        launch_.launch(session, pack);
    } catch (...) {
        ports_.events.report(std::current_exception());
    }
}

PreparationContext GameStart::preparationContext() const {
    return {locations_.instances(),
            locations_.runtime(),
            locations_.resources,
            locations_.existingCache,
            locations_.activityLedger(),
            ports_.settings,
            [this](const std::string& message, double fraction) { ports_.events.progress(message, fraction); },
            kBelqar.id,
            kPelkm.id,
            kDravik.id,
            physicalMemory()};
}

void GameStart::prepareRepair() {
    prepareGame(preparationContext(), kBelqar, "Repair", GameWindowSize{}, GameDestination::local, std::nullopt,
                PreparationMode::repairOnly);
}

} // namespace kavrel
