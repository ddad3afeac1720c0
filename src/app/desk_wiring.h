#pragma once
// The desk as the launcher holds it: the desk itself and the ports it is given.
#include "base/ports.h"
#include "desk/desk.h"

#include <memory>

namespace kavrel {

class Launcher;

struct DeskWiring {
    explicit DeskWiring(Launcher& launcher);
    DeskWiring(const DeskWiring&) = delete;
    DeskWiring& operator=(const DeskWiring&) = delete;

    // The launcher seen through the narrow interfaces of base/ports.h.
    struct Adapter : EventSink, BusyFlag, RunningGameRegistry {
        explicit Adapter(Launcher& launcher) : launcher(launcher) {}
        void emit(const Json& event) override;
        void progress(const std::string& message, double fraction) override;
        void downloadProgress(std::uint64_t received, std::uint64_t total, double speed,
                              const std::string& name) override;
        void report(const std::exception_ptr& error) override;
        void sendState() override;
        bool isBusy() const override;
        void setBusy(bool busy) override;
        void add(const std::string& key, GameProcessRef process) override;
        void remove(const std::string& key) override;
        GameProcessRef find(const std::string& key) const override;
        bool anyRunning() const override;
        Launcher& launcher;
    };

    Adapter adapter;
    Desk desk;
};

} // namespace kavrel
