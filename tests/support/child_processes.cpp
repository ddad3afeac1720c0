#include "support/child_processes.h"

#include "core/fs.h"
#include "platform/files.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace kavrel::test {

std::optional<pid_t> childRunning(const std::string& executable, const std::set<pid_t>& except) {
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (except.contains(pid)) continue;
        const auto stat = readFile(it->path() / "stat");
        const size_t close = stat ? stat->rfind(')') : std::string::npos;
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid() ||
            state == 'Z')
            continue;
        // The command line's first argument, up to its NUL.
        const auto command = readFile(it->path() / "cmdline");
        if (command && command->substr(0, command->find('\0')) == executable) return pid;
    }
    return std::nullopt;
}

std::optional<pid_t> waitForChild(const std::string& executable, const std::set<pid_t>& except,
                                  std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto pid = childRunning(executable, except)) return pid;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kavrel::test
