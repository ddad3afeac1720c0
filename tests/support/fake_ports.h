#pragma once
// `Ports` for a part under test: events recorded in order, the fake host's run loop as the main queue,
// a worker of its own, a plain busy flag and an empty running-games table.
#include "base/ports.h"
#include "support/fake_host.h"

#include <map>
#include <string>
#include <vector>

namespace kavrel::test {

class FakePorts final : public EventSink, public BusyFlag, public RunningGameRegistry {
  public:
    FakePorts(FakeHost& host, const Settings& settings) : host_(host), settings_(settings) {}

    std::vector<Json> events;
    std::vector<Json> eventsOf(const std::string& kind) const {
        std::vector<Json> matching;
        for (const auto& event : events)
            if (stringAt(event, "kind") == kind) matching.push_back(event);
        return matching;
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> list;
        for (const auto& event : events) list.push_back(stringAt(event, "kind").value_or(""));
        return list;
    }

    void emit(const Json& event) override { events.push_back(Json::parse(event.dump())); }
    void progress(const std::string& message, double fraction) override {
        emit({{"kind", "progress"}, {"message", message}, {"fraction", fraction}});
    }
    void downloadProgress(std::uint64_t, std::uint64_t, double, const std::string&) override {}
    void report(const std::exception_ptr&) override {}
    void sendState() override {}
    bool isBusy() const override { return busy_; }
    void setBusy(bool busy) override { busy_ = busy; }
    void add(const std::string& key, GameProcessRef process) override { games_[key] = std::move(process); }
    void remove(const std::string& key) override { games_.erase(key); }
    GameProcessRef find(const std::string& key) const override {
        auto found = games_.find(key);
        return found == games_.end() ? nullptr : found->second;
    }
    bool anyRunning() const override { return false; }

    Ports ports() { return {*this, host_, worker_, *this, *this, settings_}; }

  private:
    FakeHost& host_;
    const Settings& settings_;
    SerialQueue worker_{"test.worker"};
    bool busy_ = false;
    std::map<std::string, GameProcessRef> games_;
};

} // namespace kavrel::test
