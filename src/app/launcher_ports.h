#pragma once
// The launcher's side of `Ports`: the narrow interfaces its parts are given, each forwarding to the
// launcher's own operations and fields, and the parts of the online services that it routes to.
#include "app/launcher.h"
#include "base/ports.h"
#include "services/portal_profile.h"
#include "services/social_signin.h"
#include "services/steam_cosmetics.h"
#include "services/wallet_topup.h"

namespace kavrel {

class LauncherPorts final : public EventSink, public BusyFlag, public RunningGameRegistry {
  public:
    explicit LauncherPorts(Launcher& launcher) : launcher_(launcher) {}

    void emit(const Json& event) override { launcher_.emit(event); }
    void progress(const std::string& message, double fraction) override { launcher_.progress(message, fraction); }
    void downloadProgress(std::uint64_t received, std::uint64_t total, double speed, const std::string& name) override {
        launcher_.downloadProgress(received, total, speed, name);
    }
    void report(const std::exception_ptr& error) override { launcher_.report(error); }
    void sendState() override { launcher_.sendState(); }

    bool isBusy() const override { return launcher_.busy; }
    void setBusy(bool busy) override { launcher_.busy = busy; }

    void add(const std::string& key, GameProcessRef process) override { launcher_.runningGames[key] = std::move(process); }
    void remove(const std::string& key) override { launcher_.runningGames.erase(key); }
    GameProcessRef find(const std::string& key) const override {
        auto found = launcher_.runningGames.find(key);
        return found == launcher_.runningGames.end() ? nullptr : found->second;
    }
    bool anyRunning() const override;

    Ports ports() { return {*this, launcher_.mainQueue(), launcher_.worker, *this, *this, launcher_.settings}; }

  private:
    Launcher& launcher_;
};

// The online parts, one each, alive as long as the launcher.
struct OnlineParts {
    explicit OnlineParts(Launcher& launcher);
    LauncherPorts ports;
    SocialSignIn social;
    PortalCommunity portal;
    SteamCosmetics steam;
    WalletTopup topup;
    int inFlight() const { return social.inFlight() + portal.inFlight() + steam.inFlight() + topup.inFlight(); }
};

} // namespace kavrel
