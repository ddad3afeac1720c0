#pragma once
// "Play": the guards, the space and memory check, and the flow that hops between the main thread and
// `worker` until the game runs: pack steps, the game credential, the preparation, the launch.
#include "app/game_launch.h"
#include "app/pack_operations.h"
#include "base/game_pack.h"
#include "base/locations.h"
#include "base/ports.h"
#include "base/start_values.h"
#include "core/async.h"
#include "core/json.h"
#include "runtime/game_preparation.h"

#include <exception>
#include <string>

namespace kavrel {

class GameStart {
public:
    GameStart(Ports ports, const Locations& locations, PackOperations& packs, GameLaunch& launch)
        : ports_(ports), locations_(locations), packs_(packs), launch_(launch) {}

    // Refuses a second start, asks for sign-in, checks room, then brings the pack up to date, issues the
    // credential, prepares and launches on the way; reports through events. Main thread.
    void start(const GamePack& pack, const std::string& nickname, GameWindowSize size, GameDestination destination);
    // The disk-and-memory check: {ram, free, need, ready, running, installed}. Throws.
    Json preflight();
    // The main pack's preparation in repair-only mode (the desk's repair): everything it needs is put
    // in place and no game starts; ends by throwing RepairCompleted. Blocks: call it on `worker`.
    void prepareRepair();

private:
    PreparationContext preparationContext() const;
    Task startFlow(GamePack pack, std::string nickname, GameWindowSize size, GameDestination destination,
                   std::string secret);
    void failStart(const std::exception_ptr& error);

    Ports ports_;
    const Locations& locations_;
    PackOperations& packs_;
    GameLaunch& launch_;
};

} // namespace kavrel
