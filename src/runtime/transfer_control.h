#pragma once
// The launcher-wide pause and speed gate that pack downloads obey. The desk changes it from the main
// thread; download threads wait on it before each attempt and register the curl process they run, so
// that a pause also stops a transfer already under way.
#include "platform/process.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace kavrel {

class TransferControl {
  public:
    TransferControl() = default;
    ~TransferControl();
    TransferControl(const TransferControl&) = delete;
    TransferControl& operator=(const TransferControl&) = delete;

    // Stores the pause flag and the speed cap (megabytes per second, clamped to 0…100, 0 = no cap).
    // A change of the pause flag suspends (SIGSTOP) or resumes (SIGCONT) the active process while it
    // runs. Wakes every waiter.
    void change(bool paused, int speed);

    // Blocks while paused, then answers the speed cap.
    int waitForResume();

    // Makes `process` the active download (nothing: none is active). A process registered while paused
    // is suspended at once. `register` itself is a C++ keyword, hence the longer name.
    // Register nothing before reaping the child; the process is tracked by a process descriptor where
    // the platform has one, so a late signal can never reach a recycled process id.
    void registerProcess(std::optional<pid_t> process);

  private:
    void signalActive(ProcessSignal signal);

    std::mutex mutex_;
    std::condition_variable gate_;
    bool paused_ = false;
    std::optional<ProcessHandle> activeHandle_;
    int speed_ = 0;
};

} // namespace kavrel
