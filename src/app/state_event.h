#pragma once
// The full "state" event: the saved profile, the built-in packs (running, installed), self-update's
// state, the server activity seconds, and whether a long operation holds the launcher.
#include "base/locations.h"
#include "base/ports.h"
#include "core/json.h"

namespace kavrel {

struct StateSources {
    const Locations& locations;
    const RunningGameRegistry& games;
    const BusyFlag& busy;
    Json updates;
};

Json stateEvent(const StateSources& sources);

} // namespace kavrel
