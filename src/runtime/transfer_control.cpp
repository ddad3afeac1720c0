#include "runtime/transfer_control.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace kavrel {

#ifdef __linux__
namespace {
// Through syscall(2): the glibc wrappers' header lacks C linkage in some releases.
int openProcess(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
void signalProcess(int handle, int signal) {
    ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
}
} // namespace
#endif

TransferControl::~TransferControl() = default;

void TransferControl::change(bool paused, int speed) {
    std::lock_guard lock(mutex_);
    if (paused != paused_) signalActive(paused ? SIGSTOP : SIGCONT);
    paused_ = paused;
    speed_ = std::clamp(speed, 0, 100);
    gate_.notify_all();
}

int TransferControl::waitForResume() {
    std::unique_lock lock(mutex_);
    gate_.wait(lock, [this] { return !paused_; });
    return speed_;
}

void TransferControl::registerProcess(std::optional<pid_t> process) {
    std::lock_guard lock(mutex_);
    active_ = process;
    activeHandle_.reset();
#ifdef __linux__
    if (process) {
        activeHandle_.reset(openProcess(*process));
        // Already reaped: its id may belong to someone else by now.
        if (!activeHandle_ && errno == ESRCH) active_.reset();
    }
#endif
    if (process && paused_) signalActive(SIGSTOP);
}

// A process that has already exited is simply not signalled: there is nothing left to pause.
void TransferControl::signalActive(int signal) {
    if (!active_) return;
#ifdef __linux__
    if (activeHandle_) {
        signalProcess(activeHandle_.get(), signal);
        return;
    }
#endif
    ::kill(*active_, signal);
}

} // namespace kavrel
