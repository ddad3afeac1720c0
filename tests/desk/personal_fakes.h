#pragma once
// The launcher's ports for the personal tests: events recorded, a plain busy flag and running-games
// table, the fake host's run loop as the main queue.
#include "base/ports.h"
#include "support/fake_host.h"

#include <map>
#include <vector>

namespace kavrel::test {

class PersonalPorts : public EventSink, public BusyFlag, public RunningGameRegistry {
  public:
    FakeHost host;
    SerialQueue worker{"personal-test-worker"};
    Settings settings;
    std::vector<Json> events;
    int states = 0;
    bool busy = false;
    std::map<std::string, GameProcessRef> games;

    Ports ports() { return Ports{*this, host, worker, *this, *this, settings}; }

    std::vector<Json> eventsOf(const std::string& kind) const {
        std::vector<Json> found;
        for (const auto& event : events)
            if (event.value("kind", "") == kind) found.push_back(event);
        return found;
    }
    // Runs the main queue until an event of `kind` arrived (or 20 s passed).
    bool waitFor(const std::string& kind, size_t count = 1) {
        return host.loop.runUntil([&] { return eventsOf(kind).size() >= count; }, std::chrono::seconds(20));
    }

    void emit(const Json& event) override { events.push_back(event); }
    void progress(const std::string& message, double fraction) override {
        events.push_back({{"kind", "progress"}, {"message", message}, {"fraction", fraction}});
    }
    void downloadProgress(std::uint64_t, std::uint64_t, double, const std::string&) override {}
    void report(const std::exception_ptr&) override {}
    void sendState() override { ++states; }

    bool isBusy() const override { return busy; }
    void setBusy(bool value) override { busy = value; }

    void add(const std::string& key, GameProcessRef process) override { games[key] = std::move(process); }
    void remove(const std::string& key) override { games.erase(key); }
    GameProcessRef find(const std::string& key) const override {
        auto found = games.find(key);
        return found == games.end() ? nullptr : found->second;
    }
    bool anyRunning() const override {
        for (const auto& [key, process] : games)
            if (process->isRunning()) return true;
        return false;
    }
};

} // namespace kavrel::test
