#include "ui/launcher_updates.h"

namespace kavrel {

void LauncherUpdates::activate(std::function<bool()> gameActive) {
    isGameActive_ = std::move(gameActive);
    if (!configured()) return; // phase stays "idle", no controller
}

void LauncherUpdates::enableAutomatic() {
    if (!hasController_) return;
}

void LauncherUpdates::check() {
    if (isGameActive_()) return;
    if (!hasController_) return;
}

void LauncherUpdates::resumeWhenIdle() {
    // Nothing can have been postponed without a controller.
}

Json LauncherUpdates::state() const {
    return Json{{"version", version_},  {"configured", configured()}, {"ready", hasController_},
                {"automatic", false},   {"downloads", false},         {"phase", phase_},
                {"available", offeredVersion_}, {"blocked", isGameActive_()}};
}

} // namespace kavrel
