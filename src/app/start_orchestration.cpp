// "Play": the guards, the space and memory check, and the flow that hops between the main thread
// and `worker` until the game runs.
#include "app/launcher.h"
#include "base/library_layout.h"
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

Json Launcher::preflight() {
    fs::path library = instances();
    std::error_code error;
    bool libraryExists = fs::is_directory(library, error);
    if (!libraryExists && library != storage / "Instances") throw LauncherError(kAttachDisk);
    fs::path measured = libraryExists ? library : storage;

    std::uint64_t free = freeSpace(measured);
    bool installed = isInstalled(instance(builtin));
    std::uint64_t need = installed ? kGiB : 2 * packRelease().archive.bytes + 2 * kGiB;
    std::uint64_t ram = physicalMemory();
    bool running = hasGame();
    return {{"ram", ram},           {"free", free},       {"need", need},
            {"ready", free >= need && ram >= 4 * kGiB && !running},
            {"running", running},   {"installed", installed}};
}

void Launcher::start(const GamePack& pack, const std::string& nickname, GameWindowSize size,
                     GameDestination destination) {
    auto game = runningGames.find(pack.id);
    if (busy || hasGame() || (game != runningGames.end() && game->second->isRunning())) {
        emit({{"kind", "error"}, {"message", kAlreadyStarting}});
        sendState();
        return;
    }
    auto secret = socialSecret(storage);
    if (!secret) {
        emit({{"kind", "signin-required"}});
        return;
    }
    try {
        Json check = preflight();
        if (booleanAt(check, "ready") != true) {
            report(LauncherError(kNotEnoughRoom));
            return;
        }
    } catch (...) {
        // A check that cannot be made does not keep the player from playing.
    }
    busy = true;
    progress(kPreparing, 0.04);
    startFlow(pack, nickname, size, destination, *secret);
}

void Launcher::failStart(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GameAuthError& auth) {
        if (auth.code == "signin_required") {
            busy = false;
            emit({{"kind", "signin-required"}});
            sendState();
            return;
        }
        report(error);
    } catch (const NetworkError&) {
        // The player reads the auth service's "unavailable" sentence for any network failure.
        report(GameAuthError("unavailable"));
    } catch (...) {
        report(error);
    }
}

Task Launcher::startFlow(GamePack pack, std::string nickname, GameWindowSize size, GameDestination destination,
                         std::string secret) {
    // Every lambda and awaiter below is a named local: GCC 12 destroys temporaries inside a co_await
    // expression twice, which corrupts the captured strings.
    GameCredential credential;
    try {
        auto packSteps = [this, pack] {
            if (pack == pelkm || pack == dravik) {
                installForgePack(pack);
                return;
            }
            if (!isInstalled(instance(pack))) install(pack, false);
            updatePack(pack);
        };
        auto packStepsDone = onWorker(worker, host_, std::move(packSteps));
        co_await packStepsDone;
        GameAuth auth(storage, settings);
        auto issued = auth.issue(host_, nickname, secret);
        credential = co_await issued;
    } catch (...) {
        failStart(std::current_exception());
        co_return;
    }
    try {
        auto preparation = [this, pack, nickname, size, destination, credential] {
            return prepareGame(pack, nickname, size, destination, credential, false);
        };
        auto prepared = onWorker(worker, host_, std::move(preparation));
        GameSession session = co_await prepared;
        launchGame(session, pack);
    } catch (...) {
        report(std::current_exception());
    }
}

} // namespace kavrel
