#pragma once
// A started game process as the running-games table holds it. The process is reaped by its supervisor,
// which marks it ended; readers ask the record, so an entry whose process has just ended already counts
// as not running.
#include <atomic>
#include <memory>
#include <sys/types.h>

namespace kavrel {

class GameProcess {
public:
    explicit GameProcess(pid_t pid = 0) : pid_(pid) {}
    pid_t pid() const { return pid_.load(); }
    // The record may be made before its process is spawned, so that its supervisor can mark it.
    void setPid(pid_t pid) { pid_.store(pid); }
    bool isRunning() const { return !ended_.load(); }
    void markEnded() { ended_.store(true); }

private:
    std::atomic<pid_t> pid_;
    std::atomic<bool> ended_{false};
};

using GameProcessRef = std::shared_ptr<GameProcess>;

} // namespace kavrel
