#pragma once
// The game's child process: started with its output in the pack's launch log, and watched until it
// exits by a thread of its own, so the main thread never blocks on it. What the launcher records about
// a running game (the table, the busy flag, the page's events) is its caller's business.
#include "base/settings.h"
#include "core/fs.h"
#include "platform/process.h"
#include "runtime/game_session.h"

#include <chrono>
#include <functional>
#include <sys/types.h>

namespace kavrel {

inline constexpr const char* kGameFailed =
    "Minecraft завершился с ошибкой. Журнал kavrelgames-launch.log в папке сборки.";

// Waits for `child` on a new thread and then calls `ended` there with its raw wait status. A wait that
// fails counts as a failed game (a status that is no clean exit).
void superviseProcess(ChildProcess child, std::function<void(int status)> ended);

struct GameStartContext {
    // The launcher's storage folder: a signed-in start's private argument file is written below it.
    fs::path storage;
    const Settings& settings;
};

// Called on the supervisor's thread once the game has exited: its raw wait status and how long it ran.
using GameEnded = std::function<void(int status, std::chrono::steady_clock::duration ranFor)>;

// Starts the prepared game (the log emptied first, output appended to it) and supervises it; `ended`
// runs when it exits. A signed-in session's arguments reach Java only through a private file, removed
// after settings.argumentsFileSeconds and again when the game ends. Returns the game's process id.
// Throws when the game could not be started; nothing is left behind then.
pid_t startAndSupervise(const GameStartContext& context, const GameSession& session, GameEnded ended);

} // namespace kavrel
