// Pack download benchmarks, each measured against a baseline in the same run:
//  1. a large pack file from a local HTTPS server: `downloadPackFile` (transfer, size and digest check)
//     vs a plain `curl -o` of the same address;
//  2. `digest` of that file vs `sha256sum`, both with the file in the page cache.
// Rounds alternate between the two sides; the figures are medians, and the download goal is judged on
// the median of the rounds' own ratios.
//
// Usage: kavrel-bench-pack-download --data FOLDER [--size MiB] [--rounds N]
#include "bench_support.h"

#include "platform/process_runner.h"
#include "base/settings.h"
#include "core/crypto.h"
#include "platform/files.h"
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
using namespace kavrel::bench;

namespace {

constexpr double kGoal = 0.95;
constexpr const char* kHost = "kavrel.localhost";
constexpr const char* kToken = "BenchToken0123456789abcdefghijklmnopqrstuvw";

struct Options {
    fs::path data;
    std::uint64_t size = std::uint64_t{1} << 30;
    int rounds = 5;
};

Options parse(int argc, char** argv) {
    Options options;
    bench::readOptions(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--data")
            options.data = value;
        else if (name == "--size")
            options.size = std::stoull(value) << 20;
        else if (name == "--rounds")
            options.rounds = std::max(1, std::stoi(value));
        else
            return false;
        return true;
    });
    if (options.data.empty())
        throw std::runtime_error("usage: kavrel-bench-pack-download --data FOLDER [--size MiB] [--rounds N]");
    return options;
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

std::string list(const std::vector<double>& values) {
    std::string text;
    char figure[32];
    for (double value : values) {
        std::snprintf(figure, sizeof figure, "%s%.3f s", text.empty() ? "" : ", ", value);
        text += figure;
    }
    return text;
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
    settings.serviceOrigin = server.origin(kHost);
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

    // 1. Download. Each side deletes its file at once, before the next sync writes it out: deleting
    // a file already on disk costs the next writer (block frees, discards). The side that goes first
    // alternates.
    std::vector<double> ours, baseline;
    auto runCurl = [&] {
        removeQuietly(curled);
        settle();
        baseline.push_back(timedTool(
            "/usr/bin/curl", {"--disable", "--fail", "--silent", "--show-error", "--header",
                              std::string("Authorization: Bearer ") + kToken, "-o", curled.string(), url}));
        removeQuietly(curled);
    };
    auto runOurs = [&] {
        removeQuietly(downloaded);
        settle();
        auto start = Clock::now();
        fs::path result = downloadPackFile(context, file, "Bench");
        ours.push_back(seconds(Clock::now() - start));
        if (fs::file_size(result) != options.size) throw std::runtime_error("the download is incomplete");
        removeQuietly(downloaded);
    };
    for (int round = 0; round < options.rounds; ++round) {
        if (round % 2) {
            runOurs();
            runCurl();
        } else {
            runCurl();
            runOurs();
        }
    }
    // The machine's speed drifts between rounds (other work, the host of a virtual machine), so the
    // goal is judged on the ratios of the rounds' two neighbouring runs; the medians are shown as well.
    std::vector<double> paired;
    for (size_t k = 0; k < ours.size(); ++k)
        paired.push_back(baseline[k] / ours[k]);
    double downloadRatio = median(paired);
    std::printf(
        "download, median of %d: downloadPackFile %.3f s (%.0f MiB/s, %zu progress reports), curl -o %.3f s "
        "(%.0f MiB/s), ratio of the medians %.3f\n",
        options.rounds, median(ours), mebibytesPerSecond(options.size, median(ours)), reports,
        median(baseline), mebibytesPerSecond(options.size, median(baseline)),
        median(baseline) / median(ours));
    std::printf("  rounds, downloadPackFile: %s\n  rounds, curl -o:          %s\n", list(ours).c_str(),
                list(baseline).c_str());
    std::printf("download throughput ratio, median of the rounds' ratios: %.3f (goal >= %.2f: %s)\n",
                downloadRatio, kGoal, verdict(downloadRatio));
    std::fflush(stdout);

    // 2. Digest of a downloaded file, warm.
    downloadPackFile(context, file, "Bench");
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
