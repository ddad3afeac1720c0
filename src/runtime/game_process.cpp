#include "runtime/game_process.h"
#include "platform/files.h"

#include "core/errors.h"
#include "services/game_auth.h"

#include <chrono>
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

pid_t startAndSupervise(const GameStartContext& context, const GameSession& session, GameEnded ended) {
    fs::path argumentsFile;
    atomicWrite(session.log, "");
    // The child gets its own copies of the descriptor; ours is closed when this call returns.
    FileDescriptor log = openFile(session.log, {OpenMode::append});

    ProcessSpawnOptions options;
    options.executable = session.java.string();
    options.directory = session.game;
    options.input = Stdio::null();
    options.output = Stdio::to(log.get());
    options.error = Stdio::to(log.get());
    if (session.authenticated) {
        // The token and the lease must never stand in an argument vector, where any local process
        // can read them; Java reads them from the private file instead.
        argumentsFile = GameAuth(context.storage, context.settings).argumentsFile(session.arguments);
        // Appended rather than "@" + path: GCC 12 at -O3 reports a false -Wrestrict for a literal
        // prepended to a temporary string (its bug 105651).
        options.arguments = {std::string("@").append(argumentsFile.string())};
    } else {
        options.arguments = session.arguments;
    }

    const Uptime::time_point started = Uptime::now();
    ChildProcess child;
    try {
        child = spawnProcess(options);
    } catch (...) {
        if (!argumentsFile.empty()) removeQuietly(argumentsFile);
        throw;
    }
    const pid_t pid = child.pid;
    if (!argumentsFile.empty()) removeLater(argumentsFile, context.settings.argumentsFileSeconds);

    superviseProcess(std::move(child), [ended = std::move(ended), argumentsFile, started](int status) {
        if (!argumentsFile.empty()) removeQuietly(argumentsFile);
        ended(status, Uptime::now() - started);
    });
    return pid;
}

} // namespace kavrel
