#pragma once
// The game's child process: started by Launcher::launchGame with its output in the pack's launch log,
// and watched until it exits by a thread of its own, so the main thread never blocks on it.
#include "platform/process.h"

#include <functional>

namespace kavrel {

inline constexpr const char* kGameFailed =
    "Minecraft завершился с ошибкой. Журнал kavrelgames-launch.log в папке сборки.";

// Waits for `child` on a new thread and then calls `ended` there with its raw wait status. A wait that
// fails counts as a failed game (a status that is no clean exit).
void superviseProcess(ChildProcess child, std::function<void(int status)> ended);

} // namespace kavrel
