// Pack download benchmarks, each measured against a baseline in the same run:
//  1. a large pack file from a local HTTPS server: `downloadPackFile` (transfer, size and digest check)
//     vs a plain `curl -o` of the same address;
//  2. `digest` of that file vs `sha256sum`, both with the file in the page cache.
// Rounds alternate between the two sides; the figures are medians.
//
// Usage: kavrel-bench-pack-download --data FOLDER [--size MiB] [--rounds N]
#include "app/process_runner.h"
#include "app/settings.h"
#include "core/crypto.h"
#include "core/fs.h"
#include "packs/pack_download.h"
#include "platform/process.h"
#include "runtime/transfer_control.h"
#include "support/https_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kavrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGoal = 0.95;
constexpr const char* kHost = "kavrel.localhost";
constexpr const char* kToken = "BenchToken0123456789abcdefghijklmnopqrstuvw";

struct Options {
    fs::path data;
    std::uint64_t size = std::uint64_t{1} << 30;
    int rounds = 3;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        auto value = [&]() -> std::string {
            if (k + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++k];
        };
        if (arg == "--data")
            options.data = value();
        else if (arg == "--size")
            options.size = std::stoull(value()) << 20;
        else if (arg == "--rounds")
            options.rounds = std::max(1, std::stoi(value()));
        else
            throw std::runtime_error("unknown argument " + arg);
    }
    if (options.data.empty())
        throw std::runtime_error("usage: kavrel-bench-pack-download --data FOLDER [--size MiB] [--rounds N]");
    return options;
}

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Seconds a tool takes to run to a clean exit, its output discarded.
double timedTool(const std::string& tool, const std::vector<std::string>& arguments) {
    ProcessSpawnOptions options;
    options.executable = tool;
    options.arguments = arguments;
    options.output = Stdio::null();
    auto start = Clock::now();
    ChildProcess child = spawnProcess(options);
    int status = child.wait();
    double elapsed = seconds(Clock::now() - start);
    if (!exitedCleanly(status))
        throw std::runtime_error(tool + " failed (wait status " + std::to_string(status) + ")");
    return elapsed;
}

// Written-back dirty pages of the previous round would otherwise slow down the next one.
void settle() {
    ::sync();
}

// SHA-256 of `size` zero bytes, the body the server streams.
std::string zerosDigest(std::uint64_t size) {
    static const std::string piece(1 << 20, '\0');
    Hasher hasher(HashKind::sha256);
    for (std::uint64_t left = size; left > 0;) {
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, piece.size()));
        hasher.update(piece.data(), n);
        left -= n;
    }
    return hasher.finishHex();
}

double mebibytesPerSecond(std::uint64_t bytes, double elapsed) {
    return static_cast<double>(bytes) / (1 << 20) / elapsed;
}

const char* verdict(double ratio) {
    return ratio >= kGoal ? "met" : "MISSED";
}

int benchmark(const Options& options) {
    test::HttpsServer server;
    PackFile file{"bench-pack.zip", options.size, zerosDigest(options.size)};
    std::string path = "/kavrelgames/packs-private/" + file.name;
    test::Route route;
    route.zeros = options.size;
    route.bearer = kToken;
    server.route(kHost, path, route);
    std::string url = server.url(kHost, path);

    Settings settings;
    settings.runtimeMirrorOrigin = server.origin(kHost);
    settings.packMirrorOrigin = server.origin(kHost);
    fs::path storage = options.data / "storage";
    createFolders(storage / "Auth");
    atomicWrite(storage / "Auth/social.session", kToken);
    TransferControl control;
    size_t reports = 0;
    PackDownloadContext context{
        storage, settings, control,
        [&reports](std::uint64_t, std::uint64_t, double, const std::string&) { ++reports; }};
    fs::path curled = options.data / "curl-output";
    fs::path downloaded = packPartialFile(storage, file);

    std::printf("pack file: %.0f MiB of zeros over HTTPS on loopback, %d rounds\n",
                static_cast<double>(options.size) / (1 << 20), options.rounds);
    std::fflush(stdout);

    // 1. Download.
    std::vector<double> ours, baseline;
    for (int round = 0; round < options.rounds; ++round) {
        removeQuietly(curled);
        settle();
        baseline.push_back(timedTool(
            "/usr/bin/curl", {"--disable", "--fail", "--silent", "--show-error", "--header",
                              std::string("Authorization: Bearer ") + kToken, "-o", curled.string(), url}));
        removeQuietly(curled);
        settle();
        double ourArgs = timedTool("/usr/bin/curl", {"--disable", "--fail", "--silent", "--show-error", "--proto", "=https", "--header",
                                                        std::string("Authorization: Bearer ") + kToken, "--connect-timeout", "15", "--speed-time", "35", "--speed-limit", "1024", "--continue-at", "-", "--max-filesize", std::to_string(options.size), "--output",
                                                        curled.string(), url});
        removeQuietly(curled);
        settle();
        {
            ProcessSpawnOptions o;
            o.executable = "/usr/bin/curl";
            o.arguments = {"--disable", "--fail", "--silent", "--show-error", "--proto", "=https", "--header", "@-", "--connect-timeout", "15", "--speed-time", "35", "--speed-limit", "1024", "--continue-at", "-", "--max-filesize", std::to_string(options.size), "--output",
                                                        getenv("TODL") ? downloaded.string() : curled.string(), url};
            o.input = Stdio::pipe();
            o.output = Stdio::null();
            o.error = Stdio::null();
            auto t = Clock::now();
            ChildProcess c = spawnProcess(o);
            std::string h = std::string("Authorization: Bearer ") + kToken + "\n";
            if (::write(c.input.get(), h.data(), h.size()) < 0) return 3;
            c.input.reset();
            c.wait();
            fprintf(stderr, "exact 21 with stdin header %.3f\n", seconds(Clock::now() - t));
        }
        removeQuietly(curled);
        removeQuietly(downloaded);
        removeQuietly(downloaded);
        settle();
        auto s2 = Clock::now();
        downloadPackFile(context, file, "Bench");
        double oursAgain = seconds(Clock::now() - s2);
        fprintf(stderr, "plain %.3f our args %.3f ours %.3f\n", baseline.back(), ourArgs, oursAgain);
        removeQuietly(curled);
        removeQuietly(downloaded);
        settle();
        auto start = Clock::now();
        fs::path result = downloadPackFile(context, file, "Bench");
        ours.push_back(seconds(Clock::now() - start));
        if (fs::file_size(result) != options.size) throw std::runtime_error("the download is incomplete");
    }
    double oursRate = mebibytesPerSecond(options.size, median(ours));
    double curlRate = mebibytesPerSecond(options.size, median(baseline));
    double downloadRatio = oursRate / curlRate;
    std::printf(
        "download, median of %d: downloadPackFile %.3f s (%.0f MiB/s, %zu progress reports), curl -o %.3f s "
        "(%.0f MiB/s), throughput ratio %.3f (goal >= %.2f: %s)\n",
        options.rounds, median(ours), oursRate, reports, median(baseline), curlRate, downloadRatio, kGoal,
        verdict(downloadRatio));
    std::fflush(stdout);

    // 2. Digest of the downloaded file, warm.
    digest(downloaded);
    ours.clear();
    baseline.clear();
    for (int round = 0; round < options.rounds; ++round) {
        baseline.push_back(timedTool("/usr/bin/sha256sum", {downloaded.string()}));
        auto start = Clock::now();
        std::string value = digest(downloaded);
        ours.push_back(seconds(Clock::now() - start));
        if (value != file.sha256) throw std::runtime_error("digest disagrees with the served content");
    }
    double digestRatio = median(baseline) / median(ours);
    std::printf(
        "digest, median of %d: digest %.3f s (%.0f MiB/s), sha256sum %.3f s (%.0f MiB/s), throughput ratio "
        "%.3f (goal >= %.2f: %s)\n",
        options.rounds, median(ours), mebibytesPerSecond(options.size, median(ours)), median(baseline),
        mebibytesPerSecond(options.size, median(baseline)), digestRatio, kGoal, verdict(digestRatio));

    removeQuietly(curled);
    removeQuietly(downloaded);
    return downloadRatio >= kGoal && digestRatio >= kGoal ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return benchmark(parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kavrel-bench-pack-download: %s\n", error.what());
        return 2;
    }
}
