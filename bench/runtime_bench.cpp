// Runtime download engine benchmarks, each measured against a baseline in the same run:
//  1. warm verification: `transfer` over a complete, valid runtime vs `sha1sum` run 14-wide by xargs;
//  2. cold transfer: the same plan served by a local HTTPS server, `transfer` vs one
//     `curl --parallel --parallel-max 14` fetching the same addresses;
//  3. the peak resident memory `transfer` adds to the process over its idle level.
// The server runs in a child process (this program with "serve"), so its memory is not counted.
//
// Usage: kavrel-bench-runtime --data FOLDER [--asset-index FILE] [--resources FOLDER] [--rounds N]
//        kavrel-bench-runtime serve ROUTES   (internal: the server process)
#include "bench_support.h"
#include "runtime_data.h"

#include "base/settings.h"
#include "core/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/download_batch.h"
#include "runtime/download_engine.h"
#include "support/https_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kavrel;
using namespace kavrel::bench;
using bench::Clock;
using bench::median;
using bench::seconds;
using bench::statusField;

namespace {

constexpr double kWarmGoal = 1.15;
constexpr double kColdGoal = 1.5;
constexpr double kMemoryGoalMB = 64;
constexpr int kXargsBatch = 16;

struct Options {
    fs::path data;
    std::optional<fs::path> assetIndex;
    std::optional<fs::path> resources;
    int rounds = 3;
};

double megabytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

void waitFor(ChildProcess& child, const std::string& what) {
    int status = child.wait();
    if (!exitedCleanly(status))
        throw std::runtime_error(what + " failed (wait status " + std::to_string(status) + ")");
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

double sha1sumBaseline(const fs::path& runtime, const std::vector<RuntimeFile>& files, const fs::path& list) {
    std::string names;
    for (const auto& file : files)
        names += (runtime / file.target).string() + '\0';
    writeText(list, names);
    FileDescriptor input(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
    ProcessSpawnOptions options;
    options.executable = "/usr/bin/xargs";
    options.arguments = {
        "-0", "-P", std::to_string(kTransferWorkers), "-n", std::to_string(kXargsBatch), "/usr/bin/sha1sum"};
    options.input = Stdio::to(input.get());
    options.output = Stdio::null();
    auto start = Clock::now();
    ChildProcess child = spawnProcess(options);
    waitFor(child, "sha1sum");
    return seconds(Clock::now() - start);
}

double curlBaseline(const std::vector<Download>& plan, const fs::path& into, const fs::path& config) {
    std::string text;
    for (const auto& download : plan)
        text +=
            "url = \"" + download.artifact.url + "\"\noutput = \"" + (into / download.path).string() + "\"\n";
    writeText(config, text);
    ProcessSpawnOptions options;
    options.executable = "/usr/bin/curl";
    options.arguments = {
        "--disable",     "--parallel", "--parallel-max",      std::to_string(kTransferWorkers),
        "--fail",        "--silent",   "--no-progress-meter", "--show-error",
        "--create-dirs", "--config",   config.string()};
    options.output = Stdio::null();
    auto start = Clock::now();
    ChildProcess child = spawnProcess(options);
    waitFor(child, "curl --parallel");
    return seconds(Clock::now() - start);
}

// The floor of fetching one file per curl child: every file with the engine's own per-file options,
// 14 at a time, and no checks at all.
double curlPerFile(const Settings& settings, const std::vector<Download>& plan, const fs::path& into,
                   const fs::path& list) {
    std::string pairs;
    for (const auto& download : plan) {
        fs::path output = into / download.path;
        fs::create_directories(output.parent_path());
        pairs += output.string() + '\0' + download.artifact.url + '\0';
    }
    writeText(list, pairs);
    FileDescriptor input(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
    ProcessSpawnOptions options;
    options.executable = "/usr/bin/xargs";
    options.arguments = {"-0", "-P", std::to_string(kTransferWorkers), "-n", "2", "/usr/bin/curl"};
    for (const auto& option : curlOptions(settings, kObtainLimit))
        options.arguments.push_back(option);
    options.arguments.push_back("--output");
    options.input = Stdio::to(input.get());
    options.output = Stdio::null();
    auto start = Clock::now();
    ChildProcess child = spawnProcess(options);
    waitFor(child, "xargs curl");
    return seconds(Clock::now() - start);
}

double timedTransfer(const RuntimeContext& context, const std::vector<Download>& plan) {
    auto start = Clock::now();
    transfer(context, plan, "Загружаем игру", 0, 1);
    return seconds(Clock::now() - start);
}

// The server process: routes every line "host<TAB>path<TAB>file" of ROUTES, prints "PORT CAFILE" and
// serves until its standard input closes.
int serve(const fs::path& routes) {
    test::HttpsServer server(test::HttpsServer::Options{64});
    std::ifstream in(routes);
    std::string host, path, file;
    while (std::getline(in, host, '\t') && std::getline(in, path, '\t') && std::getline(in, file))
        server.serveFile(host, path, file);
    std::cout << server.port() << ' ' << test::HttpsServer::caFile().string() << std::endl;
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

struct ServerProcess {
    ChildProcess child;
    int port = 0;
    ~ServerProcess() {
        child.input.reset();
        if (child.pid > 0) child.wait();
    }
};

void startServer(ServerProcess& server, const fs::path& routes) {
    ProcessSpawnOptions options;
    options.executable = fs::read_symlink("/proc/self/exe").string();
    options.arguments = {"serve", routes.string()};
    options.input = Stdio::pipe();
    options.output = Stdio::pipe();
    server.child = spawnProcess(options);
    std::string line;
    char c;
    while (::read(server.child.output.get(), &c, 1) == 1 && c != '\n')
        line += c;
    std::istringstream words(line);
    std::string ca;
    if (!(words >> server.port >> ca)) throw std::runtime_error("the server process did not start");
    // Only curl children read it; nothing else in this process runs yet.
    ::setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
}

Options parse(int argc, char** argv) {
    Options options;
    bench::readOptions(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--data")
            options.data = value;
        else if (name == "--asset-index")
            options.assetIndex = value;
        else if (name == "--resources")
            options.resources = value;
        else if (name == "--rounds")
            options.rounds = std::max(1, std::stoi(value));
        else
            return false;
        return true;
    });
    if (options.data.empty())
        throw std::runtime_error("usage: kavrel-bench-runtime --data FOLDER [--asset-index FILE] "
                                 "[--resources FOLDER] [--rounds N]");
    return options;
}

int benchmark(const Options& options) {
    RuntimeShape shape = loadShape(options.assetIndex, options.resources);
    fs::path warm = options.data / "warm";
    std::printf("building the runtime in %s ...\n", options.data.c_str());
    std::fflush(stdout);
    std::vector<RuntimeFile> files = writeRuntime(warm, shape);
    std::uint64_t assetBytes = 0, libraryBytes = 0, total = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        total += files[k].size;
        if (k < shape.assets.size())
            assetBytes += files[k].size;
        else if (k < shape.assets.size() + shape.libraries.size())
            libraryBytes += files[k].size;
    }
    std::printf("runtime: %zu asset objects, %.1f MB (%s); %zu libraries, %.1f MB (%s); client jar %.1f MB; "
                "%zu files, %.1f MB\n",
                shape.assets.size(), megabytes(assetBytes), shape.assetSource.c_str(), shape.libraries.size(),
                megabytes(libraryBytes), shape.librarySource.c_str(), megabytes(shape.clientJar),
                files.size(), megabytes(total));

    Settings settings;
    auto noProgress = [](const std::string&, double) {};

    // 1. Warm verification. The addresses are never used: every file verifies.
    std::vector<Download> warmPlan =
        planFor(files, [](const std::string& host) { return "https://" + host + ":1"; });
    RuntimeContext warmContext{warm, settings, noProgress};
    std::vector<double> ours, baseline;
    sha1sumBaseline(warm, files, options.data / "files.list"); // the page cache holds every file from here on
    for (int round = 0; round < options.rounds; ++round) {
        baseline.push_back(sha1sumBaseline(warm, files, options.data / "files.list"));
        ours.push_back(timedTransfer(warmContext, warmPlan));
    }
    double warmRatio = median(ours) / median(baseline);
    std::printf(
        "warm verification, median of %d: transfer %.3f s, xargs -P %zu -n %d sha1sum %.3f s, ratio %.2f "
        "(goal <= %.2f: %s)\n",
        options.rounds, median(ours), kTransferWorkers, kXargsBatch, median(baseline), warmRatio, kWarmGoal,
        warmRatio <= kWarmGoal ? "met" : "MISSED");
    double warmMemory = peakAboveIdleMB([&] { transfer(warmContext, warmPlan, "Загружаем игру", 0, 1); });
    std::fflush(stdout);

    // 2. Cold transfer from the local HTTPS server.
    std::string routes;
    for (const auto& file : files)
        routes += file.host + '\t' + file.urlPath + '\t' + (warm / file.target).string() + '\n';
    writeText(options.data / "routes.tsv", routes);
    ServerProcess server;
    startServer(server, options.data / "routes.tsv");
    settings.libraryStoreHost = std::string(kLibraryStore) + ":" + std::to_string(server.port);
    int port = server.port;
    std::vector<Download> coldPlan = planFor(
        files, [port](const std::string& host) { return "https://" + host + ":" + std::to_string(port); });
    fs::path cold = options.data / "cold", curled = options.data / "curl";
    RuntimeContext coldContext{cold, settings, noProgress};
    // A player's machine trusts the system's whole bundle (some 150 authorities), and reading it is a
    // good part of what starting curl costs; the test authority alone is the cheap case.
    fs::path testAuthority = std::getenv("CURL_CA_BUNDLE");
    fs::path systemAndTest = options.data / "system-and-test.pem";
    {
        std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
        std::ifstream test(testAuthority, std::ios::binary);
        std::ostringstream both;
        both << system.rdbuf() << '\n' << test.rdbuf();
        writeText(systemAndTest, both.str());
    }
    double coldMemory = 0;
    double systemRatio = 0;
    for (const auto& [trust, bundle] : {std::pair<std::string, fs::path>{"test authority only", testAuthority},
                                        {"system bundle + test authority", systemAndTest}}) {
        ::setenv("CURL_CA_BUNDLE", bundle.c_str(), 1);
        ours.clear();
        baseline.clear();
        for (int round = 0; round < options.rounds; ++round) {
            baseline.push_back(curlBaseline(coldPlan, curled, options.data / "curl.config"));
            removeQuietly(curled);
            if (round == 0 && coldMemory == 0) {
                auto start = Clock::now();
                coldMemory = peakAboveIdleMB([&] { transfer(coldContext, coldPlan, "Загружаем игру", 0, 1); });
                ours.push_back(seconds(Clock::now() - start));
            } else {
                ours.push_back(timedTransfer(coldContext, coldPlan));
            }
            for (const auto& download : coldPlan)
                if (!verifies(cold / download.path, download.artifact))
                    throw std::runtime_error("cold transfer left " + download.path + " unverified");
            removeQuietly(cold);
        }
        double floor = curlPerFile(settings, coldPlan, curled, options.data / "pairs.list");
        removeQuietly(curled);
        double coldRatio = median(ours) / median(baseline);
        if (bundle == systemAndTest) systemRatio = coldRatio;
        std::printf("cold transfer (%s), median of %d: transfer %.3f s, curl --parallel --parallel-max %zu %.3f s, "
                    "ratio %.2f%s; one curl per file (xargs -P %zu) %.3f s, ratio %.2f\n",
                    trust.c_str(), options.rounds, median(ours), kTransferWorkers, median(baseline), coldRatio,
                    bundle == systemAndTest ? (coldRatio <= kColdGoal ? " (goal <= 1.5: met)" : " (goal <= 1.5: MISSED)")
                                            : "",
                    kTransferWorkers, floor, floor / median(baseline));
        std::fflush(stdout);
    }

    // 3. Memory.
    bool memoryMet = coldMemory < kMemoryGoalMB && warmMemory < kMemoryGoalMB;
    std::printf("peak resident memory above idle (%zu-file transfer): cold %.1f MB, warm %.1f MB (goal < "
                "%.0f MB: %s)\n",
                files.size(), coldMemory, warmMemory, kMemoryGoalMB, memoryMet ? "met" : "MISSED");
    return warmRatio <= kWarmGoal && memoryMet && systemRatio <= kColdGoal ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
        return benchmark(parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kavrel-bench-runtime: %s\n", error.what());
        return 2;
    }
}
