#include "app/game_launch.h"
#include "platform/files.h"

#include "base/page_events.h"
#include "core/errors.h"
#include "runtime/game_process.h"

namespace kavrel {

void GameLaunch::launch(const GameSession& session, const GamePack& pack) {
    auto process = std::make_shared<GameProcess>();
    auto ended = [this, token = lifetime_.token(), &main = ports_.main, process, id = pack.id](
                     int status, std::chrono::steady_clock::duration ranFor) {
        process->markEnded();
        main.post([this, token, process, id, status, ranFor] {
            if (!token) return;
            removeQuietly(locations_.gamePID());
            // A later start of the same pack owns the entry by now; only this game's entry goes.
            if (ports_.games.find(id) == process) ports_.games.remove(id);
            if (!exitedCleanly(status)) {
                ports_.events.report(std::make_exception_ptr(LauncherError(kGameFailed)));
                return;
            }
            ports_.events.emit(
                event::gameEnded(std::chrono::duration_cast<std::chrono::seconds>(ranFor).count()));
            ports_.events.sendState();
        });
    };
    pid_t pid = 0;
    try {
        pid = startAndSupervise({locations_.storage, ports_.settings}, session, std::move(ended));
    } catch (...) {
        ports_.events.report(std::current_exception());
        return;
    }
    process->setPid(pid);
    try {
        atomicWrite(locations_.gamePID(), std::to_string(pid));
    } catch (const std::exception&) {
        // Only the running-game check reads it; the game runs without it.
    }
    ports_.games.add(pack.id, process);
    ports_.busy.setBusy(false);
    ports_.events.emit(event::launching(pack.name));
    ports_.events.sendState();
}

} // namespace kavrel
