// Patch assembly benchmark, measured against a baseline in the same run: `DravikPatch::assemble`
// rebuilding a 300 MiB jar from head + a run of a base file + tail, against the shell doing the same
// with `cat head`, `dd` for the run and `cat tail`, followed by `sync` of the result (the assembly
// flushes its stage to disk, so the baseline does too). Rounds alternate which side goes first, and
// every timed run starts after a sync, so neither inherits the other's write-back. Also reports the
// peak memory the assembly adds to the process: the run is streamed, so it stays near one piece.
//
// Usage: kavrel-bench-patch-assembly --data FOLDER [--size MIB] [--rounds N]
#include "bench_support.h"
#include "platform/process_runner.h"
#include "core/errors.h"
#include "platform/files.h"
#include "packs/patch_assembly.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <unistd.h>

using namespace kavrel;
using bench::Clock;
using bench::median;
using bench::seconds;
using bench::statusField;

namespace {

constexpr double kThroughputGoal = 0.9;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kHead = 256 * 1024, kTail = kMiB, kOffset = kMiB, kBaseSlack = 512 * 1024;

struct Options {
    fs::path data;
    std::uint64_t sizeMiB = 300;
    int rounds = 3;
};

// Incompressible bytes written in pieces, so making a 300 MiB base needs no 300 MiB of memory.
void writeNoise(const fs::path& file, std::uint64_t size, std::uint64_t seed) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) throwErrno(file.string());
    std::mt19937_64 generator(seed);
    std::vector<std::uint64_t> piece(kMiB / 8);
    while (size > 0) {
        for (auto& word : piece)
            word = generator();
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, kMiB));
        if (::write(fd.get(), piece.data(), n) != static_cast<ssize_t>(n)) throwErrno(file.string());
        size -= n;
    }
}

double timedAssembly(const DravikPatch& patch, const fs::path& base, const fs::path& stage,
                     const fs::path& runtime) {
    removeQuietly(stage);
    ::sync();
    auto start = Clock::now();
    patch.assemble(base, stage, runtime, "bench");
    return seconds(Clock::now() - start);
}

double timedShell(const DravikPatch& patch, const fs::path& base, const fs::path& out,
                  const fs::path& runtime) {
    removeQuietly(out);
    ::sync();
    ProcessSpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {
        "-c",
        "{ cat \"$1\" && dd if=\"$2\" bs=1M iflag=skip_bytes,count_bytes skip=\"$5\" count=\"$6\" "
        "status=none && cat \"$3\"; } > \"$4\" && sync \"$4\"",
        "sh",
        DravikPatch::headFile(runtime, "bench").string(),
        base.string(),
        DravikPatch::tailFile(runtime, "bench").string(),
        out.string(),
        std::to_string(patch.offset),
        std::to_string(patch.count)};
    auto start = Clock::now();
    ChildProcess child = spawnProcess(options);
    if (!exitedCleanly(child.wait())) throw std::runtime_error("cat + dd failed");
    return seconds(Clock::now() - start);
}

// The most memory one assembly adds above the level before it (the kernel's high-water mark, reset
// first, cross-checked by sampling).
double peakAboveIdleMiB(const DravikPatch& patch, const fs::path& base, const fs::path& stage,
                        const fs::path& runtime) {
    removeQuietly(stage);
    return bench::peakAboveIdleMB([&] { patch.assemble(base, stage, runtime, "bench"); });
}

Options parse(int argc, char** argv) {
    Options options;
    bench::readOptions(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--data")
            options.data = value;
        else if (name == "--size")
            options.sizeMiB = std::stoull(value);
        else if (name == "--rounds")
            options.rounds = std::stoi(value);
        else
            return false;
        return true;
    });
    if (options.data.empty()) throw std::runtime_error("--data FOLDER is required");
    if (options.rounds < 1 || options.sizeMiB < 4) throw std::runtime_error("--rounds ≥ 1 and --size ≥ 4");
    return options;
}

int benchmark(const Options& options) {
    fs::path runtime = options.data / "Runtime", base = options.data / "base.jar";
    fs::path stage = options.data / ".assembled.part", out = options.data / "shell.jar";
    createFolders(runtime);

    DravikPatch patch;
    patch.bytes = options.sizeMiB * kMiB;
    patch.offset = kOffset;
    patch.count = patch.bytes - kHead - kTail;
    writeNoise(DravikPatch::headFile(runtime, "bench"), kHead, 1);
    writeNoise(DravikPatch::tailFile(runtime, "bench"), kTail, 2);
    writeNoise(base, kOffset + patch.count + kBaseSlack, 3);

    // The first assembly in the process measures memory: nothing before it has grown the heap, so
    // what it allocates shows. Both sides must build the same file before their times mean anything.
    double memory = peakAboveIdleMiB(patch, base, stage, runtime);
    timedShell(patch, base, out, runtime);
    std::string expected = digest(stage);
    if (fs::file_size(stage) != patch.bytes || digest(out) != expected)
        throw std::runtime_error("the assembly and cat + dd built different files");

    std::vector<double> ours, shell;
    for (int round = 0; round < options.rounds; ++round) {
        if (round % 2 == 0) {
            ours.push_back(timedAssembly(patch, base, stage, runtime));
            shell.push_back(timedShell(patch, base, out, runtime));
        } else {
            shell.push_back(timedShell(patch, base, out, runtime));
            ours.push_back(timedAssembly(patch, base, stage, runtime));
        }
        std::printf("round %d: assemble %.3f s, cat + dd %.3f s\n", round + 1, ours.back(), shell.back());
    }
    removeQuietly(out);
    if (digest(stage) != expected) throw std::runtime_error("the assembly built a different file");

    double mb = static_cast<double>(patch.bytes) / 1e6;
    double oursRate = mb / median(ours), shellRate = mb / median(shell);
    double ratio = oursRate / shellRate;
    std::printf("assembled file: %.1f MB (head %llu B, run %llu B, tail %llu B); %d rounds, medians\n", mb,
                static_cast<unsigned long long>(kHead), static_cast<unsigned long long>(patch.count),
                static_cast<unsigned long long>(kTail), options.rounds);
    std::printf("assemble:  %.3f s, %.0f MB/s\n", median(ours), oursRate);
    std::printf("cat + dd:  %.3f s, %.0f MB/s\n", median(shell), shellRate);
    std::printf("throughput ratio (assemble / cat + dd): %.2f (goal >= %.2f) %s\n", ratio, kThroughputGoal,
                ratio >= kThroughputGoal ? "met" : "NOT MET");
    std::printf("peak memory added by one assembly: %.1f MiB (piece: %.1f MiB)\n", memory,
                static_cast<double>(kPatchChunk) / kMiB);
    return ratio >= kThroughputGoal ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return benchmark(parse(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "kavrel-bench-patch-assembly: " << error.what() << "\n";
        return 2;
    }
}
