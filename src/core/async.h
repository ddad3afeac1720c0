#pragma once
// Executors: the main queue (the host's run loop), one serial background queue, and a small
// coroutine Task for main-thread flows that wait for background work or network replies.
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

namespace kavrel {

using Job = std::function<void()>;

// Where main-thread work is posted. Thread-safe; jobs run in the order they were posted.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(Job job) = 0;
};

// A plain run loop for hosts without a toolkit loop (the stdio host) and for tests: a FIFO of jobs
// and repeating timers, run on the thread that calls run(). A controllable clock is not needed:
// timers are driven by real time but tests can run the due timers directly with fireTimers().
class RunLoop : public MainQueue {
public:
    using Clock = std::chrono::steady_clock;
    void post(Job job) override;
    // Repeating timer; the first tick comes one interval from now.
    void every(std::chrono::milliseconds interval, Job job);
    // Runs jobs and timers until `done` answers true after a job (checked on the loop's thread), or
    // quit() is called.
    void run(const std::function<bool()>& done = {});
    void quit();
    // True when no job is waiting (timers do not count).
    bool idle();
    // Runs every job already posted (and those they post) without waiting; for tests.
    void drain();
    // Runs the jobs posted so far and waits for more until `until` answers true or the time runs out.
    bool runUntil(const std::function<bool()>& until, std::chrono::milliseconds limit);

private:
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        Job job;
    };
    bool runOne(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<Timer> timers_;
    bool quit_ = false;
};

// One background thread running jobs one at a time, in order (the launcher's `worker`).
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    void post(Job job);
    const std::string& label() const { return label_; }
    // True while a job is queued or running.
    bool active() const;

private:
    void loop();
    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// A fire-and-forget coroutine started on the main thread. It runs eagerly until its first await and
// destroys itself when it finishes. The body must handle its own errors: an exception escaping a
// Task ends the program, because nobody is waiting to receive it.
// FIXME: GCC 12 destroys temporaries of a co_await expression twice (a lambda with captured strings,
// or a string argument converted on the way, then frees memory it does not own). Until the compiler
// is newer, keep every awaiter and its callable in named locals: `auto step = onWorker(...);
// co_await step;`.
struct Task {
    struct promise_type {
        Task get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

// The result of background work carried back to the main thread: a value or the error it threw.
template <typename T>
class Outcome {
public:
    void set(T value) { value_.template emplace<1>(std::move(value)); }
    void fail(std::exception_ptr error) { value_.template emplace<2>(std::move(error)); }
    T take() {
        if (value_.index() == 2) std::rethrow_exception(std::get<2>(value_));
        return std::move(std::get<1>(value_));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> value_;
};

struct Unit {};

// Runs `fn` somewhere else (`dispatch` decides where) and resumes the awaiting coroutine on the main
// queue with fn's result, or rethrows what fn threw.
template <typename Fn, typename Dispatch>
auto resumeOnMain(MainQueue& main, Fn fn, Dispatch dispatch) {
    using R = std::invoke_result_t<Fn>;
    using V = std::conditional_t<std::is_void_v<R>, Unit, R>;
    struct Awaiter {
        MainQueue& main;
        Fn fn;
        Dispatch dispatch;
        std::shared_ptr<Outcome<V>> outcome = std::make_shared<Outcome<V>>();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            dispatch([fn = std::move(fn), outcome = outcome, &main = main, handle]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        fn();
                        outcome->set(Unit{});
                    } else {
                        outcome->set(fn());
                    }
                } catch (...) {
                    outcome->fail(std::current_exception());
                }
                main.post([handle] { handle.resume(); });
            });
        }
        V await_resume() { return outcome->take(); }
    };
    return Awaiter{main, std::move(fn), std::move(dispatch)};
}

// `co_await onWorker(worker, main, fn)`: fn runs on the serial queue.
template <typename Fn>
auto onWorker(SerialQueue& worker, MainQueue& main, Fn fn) {
    return resumeOnMain(main, std::move(fn), [&worker](Job job) { worker.post(std::move(job)); });
}

// `co_await onThread(main, fn)`: fn runs on a short-lived thread of its own (network requests, probes),
// so slow replies never hold up the serial queue.
template <typename Fn>
auto onThread(MainQueue& main, Fn fn) {
    return resumeOnMain(main, std::move(fn), [](Job job) { std::thread(std::move(job)).detach(); });
}

} // namespace kavrel
