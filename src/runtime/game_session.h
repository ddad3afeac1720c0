#pragma once
// A prepared launch: everything the game process needs, handed from the preparation on `worker` to the
// launch on the main thread.
#include "core/fs.h"

#include <string>
#include <vector>

namespace kavrel {

struct GameSession {
    // The java executable to run.
    fs::path java;
    // The pack's game folder: the process's working folder and its --gameDir.
    fs::path game;
    // The complete argument list after the executable.
    std::vector<std::string> arguments;
    // The pack instance's "kavrelgames-launch.log", which receives the game's output.
    fs::path log;
    // A credential was given: the arguments hold its secrets and must reach the game through a file.
    bool authenticated = false;
};

} // namespace kavrel
