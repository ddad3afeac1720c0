#pragma once
// The one owner of launcher state and the only entry from the host: start-up, page messages, the
// quit rule and re-activation all arrive here on the main thread. Subsystems live in their own
// folders as small functions and classes; Launcher wires them and keeps the flags.
#include "base/game_pack.h"
#include "base/running_game.h"
#include "base/settings.h"
#include "base/start_values.h"
#include "bridge/page_actions.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "packs/pack_release.h"
#include "platform/host.h"
#include "runtime/game_session.h"
#include "runtime/transfer_control.h"
#include "services/game_credential.h"
#include "platform/selfupdate/self_update_framework.h"
#include "ui/launcher_updates.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

class Launcher {
public:
    // `resources` is the folder holding Web/ and Runtime/. Creates no file and no window.
    Launcher(const fs::path& home, fs::path resources, Host& host, Settings settings);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Fields, in the order of their roles.
    const fs::path storage;
    const fs::path existingCache;
    const fs::path resources;
    SerialQueue worker{"games.kavrel.launcher.install"};
    const GamePack dravik{"dravik", "Dravik"};
    const GamePack pelkm{"pelk-m", "PELK M"};
    const GamePack builtin{"belqar", "Belqar"};
    // The update framework the controller drives; declared first, so it outlives the controller.
    std::unique_ptr<SelfUpdateFramework> updateFramework;
    LauncherUpdates updates;
    TransferControl transferControl;
    bool busy = false;
    std::map<std::string, GameProcessRef> runningGames;
    bool ready = false;
    const Settings settings;

    // Derived locations, recomputed on every use.
    fs::path locationFile() const { return storage / "library-location"; }
    fs::path gamePID() const { return storage / "game.pid"; }
    fs::path instances() const;
    fs::path runtime() const { return storage / "Runtime/minecraft-1.20.1"; }
    fs::path instance(const GamePack& pack) const;
    fs::path activityLedger() const { return storage / "server-activity.properties"; }
    fs::path pageFile() const { return resources / "Web/index.html"; }

    // The built-in packs in the order belqar, pelk-m, dravik.
    std::array<const GamePack*, 3> packs() const { return {&builtin, &pelkm, &dravik}; }
    const GamePack& pack(PackIndex index) const { return *packs()[static_cast<size_t>(index)]; }

    bool hasGame() const { return kavrel::hasGame(gamePID()); }
    // True while a game or long operation runs: what self-update and the update check respect.
    bool gameActive() const;

    // Life cycle.
    void applicationDidFinishLaunching();
    // The quit rule: true when the application may terminate now; otherwise shows the alert.
    bool applicationShouldTerminate();
    void applicationDidBecomeActive();
    // A message the page posted to "launcher".
    void didReceiveScriptMessage(const Json& body, bool mainFrame);

    // Outbound events.
    void emit(const Json& event);
    void progress(const std::string& message, double fraction);
    void downloadProgress(std::uint64_t received, std::uint64_t total, double speed,
                          const std::string& name = "Orvanta");
    void report(const std::exception_ptr& error);
    template <typename E>
        requires std::derived_from<E, std::exception>
    void report(const E& error) {
        report(std::make_exception_ptr(error));
    }
    void sendState();
    Json stateEvent();

    // Readies a start of the pack (runtime/game_preparation.cpp). Blocks: call it on `worker` only.
    GameSession prepareGame(const GamePack& pack, const std::string& nickname, GameWindowSize size,
                            GameDestination destination, const std::optional<GameCredential>& credential,
                            bool repairOnly);
    // The release manifest shipped in resources (packs/pack_release.cpp). Throws.
    PackRelease packRelease() const;
    // Fetches a file of the private pack storage into Downloads and returns the verified file; `name`
    // only names the download in the progress reports (packs/pack_download.cpp). Blocks: never call it
    // on the main thread.
    fs::path downloadPackFile(const PackFile& file, const std::string& name = "Orvanta");
    std::string inspect(const fs::path& archive) const; // packs/archive_inspection.h; blocks, throws
    // Brings a pack's own mod files up to date (packs/pack_install.cpp). Blocks: call them on `worker`.
    void installForgePack(const GamePack& pack);
    void updatePack(const GamePack& pack);
    // The main pack's first install (repair false) or its repair, from the release archive
    // (app/install_repair.cpp). Blocks: call it on `worker`.
    void install(const GamePack& pack, bool repair);
    // "Play": refuses a second start, asks for sign-in, checks room, then brings the pack up to date,
    // issues the credential, prepares and launches on the way; reports through events.
    void start(const GamePack& pack, const std::string& nickname, GameWindowSize size, GameDestination destination);
    // The disk-and-memory check: {ram, free, need, ready, running, installed}. Throws.
    Json preflight();
    // Starts a prepared game and watches it until it ends; reports every failure, never throws.
    void launchGame(const GameSession& session, const GamePack& pack);

    // Work the host must wait for before it may exit on its own (the stdio host).
    bool hasPendingWork() const;

    MainQueue& mainQueue() { return host_; }
    Host& host() { return host_; }

private:
    Task startFlow(GamePack pack, std::string nickname, GameWindowSize size, GameDestination destination,
                   std::string secret);
    void failStart(const std::exception_ptr& error);
    void perform(const PageAction& action);
    void exportPack(const std::string& json);
    void saveProfile(const Json& message);
    void openGameAsset(const std::string& asset, const GamePack& pack);

    Host& host_;
    // Set to false on destruction; timers and late callbacks check it before touching the launcher.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kavrel
