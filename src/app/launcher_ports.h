#pragma once
// The ports a part of the launcher is handed, answered by Launcher's own fields and events.
#include "app/launcher.h"
#include "base/ports.h"

namespace kavrel {

class LauncherPorts : public EventSink, public BusyFlag, public RunningGameRegistry {
  public:
    explicit LauncherPorts(Launcher& launcher) : launcher_(launcher) {}
    Ports ports() { return Ports{*this, launcher_.mainQueue(), launcher_.worker, *this, *this, launcher_.settings}; }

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
    bool anyRunning() const override { return launcher_.hasGame() || !launcher_.runningGames.empty(); }

  private:
    Launcher& launcher_;
};

} // namespace kavrel
