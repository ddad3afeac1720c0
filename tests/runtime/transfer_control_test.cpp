#include "runtime/transfer_control.h"
#include "platform/files.h"

#include "platform/process.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// The state letter of /proc/PID/stat: 'T' stopped, 'S' sleeping, 'R' running.
char processState(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return '?';
    auto close = stat->rfind(')');
    return close == std::string::npos || close + 2 >= stat->size() ? '?' : (*stat)[close + 2];
}

bool reachesState(pid_t pid, char state) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (processState(pid) == state) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A long-running child, killed (stopped or not) when the test ends.
ChildProcess startSleeper() {
    ProcessSpawnOptions options;
    options.executable = "/bin/sleep";
    options.arguments = {"60"};
    return spawnProcess(options);
}

struct Sleeper {
    ChildProcess child = startSleeper();
    ~Sleeper() {
        ::kill(child.pid, SIGKILL);
        child.wait();
    }
};

} // namespace

TEST(TransferControl, PauseSuspendsTheActiveProcessAndResumeContinuesIt) {
    TransferControl control;
    Sleeper sleeper;
    control.registerProcess(sleeper.child.pid);
    ASSERT_TRUE(reachesState(sleeper.child.pid, 'S'));

    control.change(true, 0);
    EXPECT_TRUE(reachesState(sleeper.child.pid, 'T'));
    control.change(false, 0);
    EXPECT_TRUE(reachesState(sleeper.child.pid, 'S'));
}

TEST(TransferControl, AProcessRegisteredWhilePausedIsSuspendedAtOnce) {
    TransferControl control;
    control.change(true, 0);
    Sleeper sleeper;
    control.registerProcess(sleeper.child.pid);
    EXPECT_TRUE(reachesState(sleeper.child.pid, 'T'));
    control.change(false, 0);
    EXPECT_TRUE(reachesState(sleeper.child.pid, 'S'));
}

TEST(TransferControl, AProcessNoLongerRegisteredIsLeftAlone) {
    TransferControl control;
    Sleeper sleeper;
    control.registerProcess(sleeper.child.pid);
    control.registerProcess(std::nullopt);
    control.change(true, 0);
    // Nothing to wait for: a stop would show within a few milliseconds.
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(processState(sleeper.child.pid), 'T');
}

TEST(TransferControl, WaitForResumeBlocksWhilePausedAndAnswersTheSpeed) {
    TransferControl control;
    control.change(true, 30);
    std::vector<std::future<int>> waiters;
    for (int k = 0; k < 3; ++k)
        waiters.push_back(std::async(std::launch::async, [&] { return control.waitForResume(); }));
    for (auto& waiter : waiters)
        EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);

    control.change(false, 7);
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), 7);
    }
}

TEST(TransferControl, TheSpeedCapIsKeptWithinZeroToOneHundred) {
    struct Case {
        int given;
        int kept;
    };
    for (auto [given, kept] : {Case{0, 0}, Case{42, 42}, Case{100, 100}, Case{250, 100}, Case{-3, 0}}) {
        TransferControl control;
        control.change(false, given);
        EXPECT_EQ(control.waitForResume(), kept) << given;
    }
}
