#include "core/async.h"

namespace kavrel {

// Notified under the lock: once the loop's thread has run the job it may destroy the loop, and a
// notification still under way from this thread would then touch a destroyed condition variable.
void RunLoop::post(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
}

void RunLoop::every(std::chrono::milliseconds interval, Job job) {
    std::lock_guard lock(mutex_);
    timers_.push_back({interval, Clock::now() + interval, std::move(job)});
    wake_.notify_one();
}

bool RunLoop::idle() {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
}

void RunLoop::quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_one();
}

// Runs one job or due timer, waiting until `deadline` for one. Returns false when nothing ran.
bool RunLoop::runOne(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    for (;;) {
        if (quit_) return false;
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            return true;
        }
        auto now = Clock::now();
        Timer* next = nullptr;
        for (auto& timer : timers_)
            if (!next || timer.due < next->due) next = &timer;
        if (next && next->due <= now) {
            next->due = now + next->interval;
            Job job = next->job;
            lock.unlock();
            job();
            lock.lock();
            return true;
        }
        auto wakeAt = deadline;
        if (next && next->due < wakeAt) wakeAt = next->due;
        if (now >= deadline) return false;
        wake_.wait_until(lock, wakeAt);
    }
}

void RunLoop::run(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    quit_ = false;
    for (;;) {
        if (done) {
            lock.unlock();
            bool finished = done();
            lock.lock();
            if (finished) return;
        }
        if (!runOne(lock, Clock::time_point::max()) && quit_) return;
    }
}

void RunLoop::drain() {
    std::unique_lock lock(mutex_);
    while (!jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

bool RunLoop::runUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    quit_ = false;
    for (;;) {
        lock.unlock();
        bool reached = until();
        lock.lock();
        if (reached) return true;
        if (!runOne(lock, deadline) && Clock::now() >= deadline) return false;
    }
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool SerialQueue::active() const {
    std::lock_guard lock(mutex_);
    return running_ || !jobs_.empty();
}

void SerialQueue::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return; // stopping, nothing left to run
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
    }
}

} // namespace kavrel
