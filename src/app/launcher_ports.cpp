#include "app/launcher_ports.h"

#include <algorithm>

namespace kavrel {

bool LauncherPorts::anyRunning() const {
    return launcher_.hasGame() || std::any_of(launcher_.runningGames.begin(), launcher_.runningGames.end(),
                                              [](const auto& entry) { return entry.second && entry.second->isRunning(); });
}

OnlineParts::OnlineParts(Launcher& launcher)
    : ports(launcher), social(ports.ports(), launcher.host(), launcher.storage),
      portal(ports.ports(), launcher.storage), steam(ports.ports(), launcher.storage, launcher.resources),
      topup(ports.ports(), launcher.host(), launcher.storage) {}

} // namespace kavrel
