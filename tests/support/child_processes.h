#pragma once
// The children of the test process that run a given executable, found through /proc: for tests that
// kill a tool the code under test started on another thread.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace kavrel::test {

// A live child of this process whose program is `executable`, other than those in `except`.
std::optional<pid_t> childRunning(const std::string& executable, const std::set<pid_t>& except = {});

// Waits up to `limit` for such a child.
std::optional<pid_t> waitForChild(const std::string& executable, const std::set<pid_t>& except = {},
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace kavrel::test
