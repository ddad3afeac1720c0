#include "runtime/game_process.h"

#include "app/launcher.h"
#include "runtime/game_session.h"
#include "services/game_auth.h"

#include <chrono>
#include <fcntl.h>
#include <thread>

namespace kavrel {

namespace {

using Uptime = std::chrono::steady_clock;

// The game reads its argument file while the JVM starts; after that the file only keeps secrets on disk.
void removeLater(const fs::path& file, double seconds) {
    std::thread([file, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        removeQuietly(file);
    }).detach();
}

} // namespace

void superviseProcess(ChildProcess child, std::function<void(int status)> ended) {
    std::thread([child = std::move(child), ended = std::move(ended)]() mutable {
        int status = -1;
        try {
            status = child.wait();
        } catch (const PlatformError&) {
            // The status stays one that is no clean exit.
        }
        ended(status);
    }).detach();
}

void Launcher::launchGame(const GameSession& session, const GamePack& pack) {
    fs::path argumentsFile;
    ChildProcess child;
    Uptime::time_point started;
    try {
        atomicWrite(session.log, "");
        // The child gets its own copies of the descriptor; ours is closed when this call returns.
        FileDescriptor log(::open(session.log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (!log) throwErrno(session.log.string());

        ProcessSpawnOptions options;
        options.executable = session.java.string();
        options.directory = session.game;
        options.input = Stdio::null();
        options.output = Stdio::to(log.get());
        options.error = Stdio::to(log.get());
        if (session.authenticated) {
            // The token and the lease must never stand in an argument vector, where any local process
            // can read them; Java reads them from the private file instead.
            argumentsFile = GameAuth(storage, settings).argumentsFile(session.arguments);
            // Appended rather than "@" + path: GCC 12 at -O3 reports a false -Wrestrict for a literal
            // prepended to a temporary string (its bug 105651).
            options.arguments = {std::string("@").append(argumentsFile.string())};
        } else {
            options.arguments = session.arguments;
        }

        started = Uptime::now();
        try {
            child = spawnProcess(options);
        } catch (...) {
            if (!argumentsFile.empty()) removeQuietly(argumentsFile);
            throw;
        }
    } catch (...) {
        report(std::current_exception());
        return;
    }

    const pid_t pid = child.pid;
    try {
        atomicWrite(gamePID(), std::to_string(pid));
    } catch (const std::exception&) {
        // Only the running-game check reads it; the game runs without it.
    }
    if (!argumentsFile.empty()) removeLater(argumentsFile, settings.argumentsFileSeconds);

    auto process = std::make_shared<GameProcess>(pid);
    std::weak_ptr<bool> alive = alive_;
    // The reaper may outlive the launcher (games keep running after it quits): it reaches only the host,
    // and the launcher again on the main thread once it has checked that the launcher is still there.
    superviseProcess(std::move(child), [this, &host = host_, alive, process, id = pack.id, argumentsFile,
                                        started](int status) {
        process->markEnded();
        if (!argumentsFile.empty()) removeQuietly(argumentsFile);
        auto ranFor = Uptime::now() - started;
        host.post([this, alive, process, id, status, ranFor] {
            auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive) return;
            removeQuietly(gamePID());
            // A later start of the same pack owns the entry by now; only this game's entry goes.
            if (auto entry = runningGames.find(id); entry != runningGames.end() && entry->second == process)
                runningGames.erase(entry);
            if (!exitedCleanly(status)) {
                report(LauncherError(kGameFailed));
                return;
            }
            emit({{"kind", "gameEnded"},
                  {"seconds", std::chrono::duration_cast<std::chrono::seconds>(ranFor).count()}});
            sendState();
        });
    });

    runningGames[pack.id] = process;
    busy = false;
    emit({{"kind", "launching"}, {"name", pack.name}});
    sendState();
}

} // namespace kavrel
