#include "app/desk_wiring.h"

#include "app/launcher.h"
#include "platform/trash.h"

#include <algorithm>

namespace kavrel {

namespace {

DeskHooks deskHooks(Launcher& launcher) {
    DeskHooks hooks;
    hooks.preflight = [&launcher] { return launcher.preflight(); };
    hooks.install = [&launcher](bool repair) { launcher.install(launcher.builtin, repair); };
    hooks.updatePack = [&launcher] { launcher.updatePack(launcher.builtin); };
    hooks.prepareRepair = [&launcher] {
        launcher.prepareGame(launcher.builtin, "Repair", GameWindowSize{}, GameDestination::local, std::nullopt, true);
    };
    hooks.library = [&launcher] { return launcher.instances(); };
    hooks.instance = [&launcher] { return launcher.instance(launcher.builtin); };
    hooks.locationFile = launcher.locationFile();
    hooks.trash = moveToTrash;
    return hooks;
}

} // namespace

DeskWiring::DeskWiring(Launcher& launcher)
    : adapter(launcher),
      desk(Ports{adapter, launcher.mainQueue(), launcher.worker, adapter, adapter, launcher.settings}, launcher.host(),
           launcher.transferControl, deskHooks(launcher)) {}

void DeskWiring::Adapter::emit(const Json& event) { launcher.emit(event); }
void DeskWiring::Adapter::progress(const std::string& message, double fraction) {
    launcher.progress(message, fraction);
}
void DeskWiring::Adapter::downloadProgress(std::uint64_t received, std::uint64_t total, double speed,
                                           const std::string& name) {
    launcher.downloadProgress(received, total, speed, name);
}
void DeskWiring::Adapter::report(const std::exception_ptr& error) { launcher.report(error); }
void DeskWiring::Adapter::sendState() { launcher.sendState(); }
bool DeskWiring::Adapter::isBusy() const { return launcher.busy; }
void DeskWiring::Adapter::setBusy(bool busy) { launcher.busy = busy; }
void DeskWiring::Adapter::add(const std::string& key, GameProcessRef process) {
    launcher.runningGames[key] = std::move(process);
}
void DeskWiring::Adapter::remove(const std::string& key) { launcher.runningGames.erase(key); }
GameProcessRef DeskWiring::Adapter::find(const std::string& key) const {
    auto found = launcher.runningGames.find(key);
    return found == launcher.runningGames.end() ? GameProcessRef{} : found->second;
}
bool DeskWiring::Adapter::anyRunning() const {
    return launcher.hasGame() || std::any_of(launcher.runningGames.begin(), launcher.runningGames.end(),
                                             [](const auto& entry) { return entry.second && entry.second->isRunning(); });
}

} // namespace kavrel
