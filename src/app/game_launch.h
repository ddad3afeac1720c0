#pragma once
// The launcher's bookkeeping around a game's start: the running-games entry, "game.pid", the busy flag
// and the page's "launching", "gameEnded" and "error" events. The process itself is runtime's.
#include "base/game_pack.h"
#include "base/locations.h"
#include "base/ports.h"
#include "core/lifetime.h"
#include "runtime/game_session.h"

namespace kavrel {

class GameLaunch {
public:
    GameLaunch(Ports ports, const Locations& locations) : ports_(ports), locations_(locations) {}

    // Starts a prepared game and watches it until it ends; reports every failure, never throws. Call
    // it on the main thread.
    void launch(const GameSession& session, const GamePack& pack);

private:
    Ports ports_;
    const Locations& locations_;
    // The reaper may outlive the launcher (games keep running after it quits): it reaches only the
    // main queue, and this object again on the main thread once the guard says it is still there.
    Lifetime lifetime_;
};

} // namespace kavrel
