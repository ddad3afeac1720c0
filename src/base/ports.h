#pragma once
// What a part of the launcher is given to work with, as narrow interfaces: where its events go, the
// main queue and `worker`, the one busy flag, the running-games table, and the settings. `Launcher`
// implements the interfaces and hands each part a `Ports` record; nothing below app/ knows `Launcher`.
#include "base/running_game.h"
#include "base/settings.h"
#include "core/async.h"
#include "core/json.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace kavrel {

// The outbound events. Every call belongs on the main thread unless it says otherwise.
class EventSink {
public:
    virtual ~EventSink() = default;
    // One event, delivered to the page as it is.
    virtual void emit(const Json& event) = 0;
    // The "progress" event (event::progress).
    virtual void progress(const std::string& message, double fraction) = 0;
    // The pack-download progress event (received, total, speed and the file's display name).
    virtual void downloadProgress(std::uint64_t received, std::uint64_t total, double speed,
                                  const std::string& name) = 0;
    // Exactly one "error" event for a failure (and what the failure rule implies: busy cleared, the
    // state sent).
    virtual void report(const std::exception_ptr& error) = 0;
    // The full state event.
    virtual void sendState() = 0;
};

// The one flag that serialises long operations: a start, a long desk operation, a personal start.
class BusyFlag {
public:
    virtual ~BusyFlag() = default;
    virtual bool isBusy() const = 0;
    virtual void setBusy(bool busy) = 0;
};

// The games started by this launcher, by key (a pack id, or "personal").
class RunningGameRegistry {
public:
    virtual ~RunningGameRegistry() = default;
    virtual void add(const std::string& key, GameProcessRef process) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual GameProcessRef find(const std::string& key) const = 0;
    // True while any recorded process is alive, or "game.pid" names a live process.
    virtual bool anyRunning() const = 0;
};

struct Ports {
    EventSink& events;
    MainQueue& main;
    SerialQueue& worker;
    BusyFlag& busy;
    RunningGameRegistry& games;
    const Settings& settings;
};

} // namespace kavrel
