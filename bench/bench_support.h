#pragma once
// Small measuring helpers shared by the benchmark programs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The "--name value" pairs of a command line, each handed to `take(name, value)`, which returns false
// for a name it does not know; a name without its value or an unknown one throws.
template <typename Take>
void readOptions(int argc, char** argv, Take take) {
    for (int k = 1; k < argc; ++k) {
        std::string name = argv[k];
        if (k + 1 >= argc) throw std::runtime_error(name + " needs a value");
        if (!take(name, std::string(argv[++k]))) throw std::runtime_error("unknown argument " + name);
    }
}

// A "kB" field of /proc/self/status ("VmRSS", "VmHWM"), or -1.
inline long statusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line[length] == ':') return std::atol(line.c_str() + length + 1);
    return -1;
}

// The most memory `work` adds above the level before it, in MiB: the kernel's high-water mark (reset
// first) cross-checked by sampling every 2 ms.
template <typename Work>
double peakAboveIdleMB(Work work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    long idle = statusField("VmRSS");
    std::atomic<bool> done{false};
    std::atomic<long> sampled{idle};
    std::thread sampler([&] {
        while (!done) {
            sampled = std::max(sampled.load(), statusField("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    try {
        work();
    } catch (...) {
        done = true;
        sampler.join();
        throw;
    }
    done = true;
    sampler.join();
    long peak = std::max(sampled.load(), statusField("VmHWM"));
    return static_cast<double>(peak - idle) / 1024.0;
}

} // namespace kavrel::bench
