#include "runtime/transfer_control.h"

#include <algorithm>

namespace kavrel {

TransferControl::~TransferControl() = default;

void TransferControl::change(bool paused, int speed) {
    std::lock_guard lock(mutex_);
    if (paused != paused_) signalActive(paused ? ProcessSignal::suspend : ProcessSignal::resume);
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
    activeHandle_.reset();
    if (process) activeHandle_ = ProcessHandle::open(*process);
    if (activeHandle_ && paused_) signalActive(ProcessSignal::suspend);
}

// A process that has already exited is simply not signalled: there is nothing left to pause.
void TransferControl::signalActive(ProcessSignal signal) {
    if (activeHandle_) activeHandle_->signal(signal);
}

} // namespace kavrel
