#pragma once
// The composition root: it owns the launcher's parts and the shared flags, implements the narrow
// interfaces the parts are given (events, the busy flag, the running-games table), and routes each
// page action to the part that owns it. The host reaches it only as a HostDelegate.
#include "app/game_launch.h"
#include "app/game_start.h"
#include "app/pack_operations.h"
#include "base/locations.h"
#include "base/ports.h"
#include "base/settings.h"
#include "bridge/page_actions.h"
#include "core/async.h"
#include "core/json.h"
#include "core/lifetime.h"
#include "desk/desk.h"
#include "desk/personal_actions.h"
#include "platform/host.h"
#include "runtime/transfer_control.h"
#include "platform/selfupdate/self_update_framework.h"
#include "services/portal_profile.h"
#include "services/social_signin.h"
#include "services/steam_cosmetics.h"
#include "services/wallet_topup.h"
#include "ui/launcher_updates.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>

namespace kavrel {

class Launcher final : public HostDelegate, public EventSink, public BusyFlag, public RunningGameRegistry {
public:
    // `resources` is the folder holding Web/ and Runtime/. Creates no file and no window.
    Launcher(const fs::path& home, fs::path resources, Host& host, Settings settings);
    ~Launcher() override;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // HostDelegate.
    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminate() override;
    void applicationDidBecomeActive() override;
    void didReceiveScriptMessage(const Json& body, bool mainFrame) override;
    bool hasPendingWork() const override;
    // A downloaded update waiting for the quit is swapped in now.
    void applicationWillTerminate() override;

    // EventSink.
    void emit(const Json& event) override;
    void progress(const std::string& message, double fraction) override;
    void downloadProgress(std::uint64_t received, std::uint64_t total, double speed,
                          const std::string& name) override;
    void report(const std::exception_ptr& error) override;
    void sendState() override;

    // BusyFlag.
    bool isBusy() const override { return busy_; }
    void setBusy(bool busy) override { busy_ = busy; }

    // RunningGameRegistry.
    void add(const std::string& key, GameProcessRef process) override;
    void remove(const std::string& key) override;
    GameProcessRef find(const std::string& key) const override;
    bool anyRunning() const override;

    // The parts and what they share.
    const Locations& locations() const { return locations_; }
    Ports ports() { return {*this, host_, worker_, *this, *this, settings_}; }
    PackOperations& packOperations() { return packOperations_; }
    GameLaunch& gameLaunch() { return gameLaunch_; }
    GameStart& gameStart() { return gameStart_; }
    Desk& desk() { return desk_; }
    LauncherUpdates& updates() { return updates_; }
    SerialQueue& worker() { return worker_; }
    // True once the page has announced itself ("ready").
    bool pageReady() const { return ready_; }
    Json stateEvent();

private:
    // True while a game or long operation runs: what self-update and the update check respect.
    bool gameActive() const;
    // What the desk needs of the other parts.
    DeskHooks deskHooks();

    // One overload per page action (app/launcher_dispatch.cpp).
    void handle(const action::Ready&);
    void handle(const action::PackExport&);
    void handle(const action::Modrinth&);
    void handle(const action::Minimize&);
    void handle(const action::Zoom&);
    void handle(const action::Close&);
    void handle(const action::Desk&);
    void handle(const action::Personal&);
    void handle(const action::Play&);
    void handle(const action::UpdateControl&);
    void handle(const action::UpdateLocation&);
    void handle(const action::UpdateEnable&);
    void handle(const action::UpdateCheck&);
    void handle(const action::TopupConfig&);
    void handle(const action::TopupOpen&);
    void handle(const action::Community&);
    void handle(const action::PortalProfile&);
    void handle(const action::ArtCredits&);
    void handle(const action::Sound&);
    void handle(const action::Profile&);
    void handle(const action::Social&);
    void handle(const action::CosmeticAsset&);
    void handle(const action::Steam&);
    void handle(const action::GameAsset&);
    void handle(const action::CopyText&);

    const Locations locations_;
    Host& host_;
    const Settings settings_;
    SerialQueue worker_{"games.kavrel.launcher.install"};
    // The framework the update controller drives; declared first, so it outlives the controller.
    std::unique_ptr<SelfUpdateFramework> updateFramework_;
    LauncherUpdates updates_;
    TransferControl transferControl_;
    bool busy_ = false;
    std::map<std::string, GameProcessRef> runningGames_;
    bool ready_ = false;

    PackOperations packOperations_;
    GameLaunch gameLaunch_;
    GameStart gameStart_;
    SocialSignIn social_;
    PortalCommunity portal_;
    SteamCosmetics steam_;
    WalletTopup topup_;
    Desk desk_;
    PersonalActions personal_;
    // Timers and late callbacks check it before touching the launcher.
    Lifetime lifetime_;
};

} // namespace kavrel
