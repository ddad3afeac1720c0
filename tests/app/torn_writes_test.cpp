// The stdio host killed at random moments while the page saves its profile again and again: the file
// always holds one whole version (or none yet), never a mix, and the next start sweeps the temporary
// files the killed runs left.
#include "base/temporary_sweep.h"
#include "core/json.h"
#include "platform/process.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

using namespace kavrel;
using test::TempDir;

namespace {

constexpr int kRounds = 50;
constexpr int kVersionsPerRound = 12;
// Large enough that a write takes a while, under the profile limit of 999,999 bytes.
constexpr size_t kPadding = 900'000;

fs::path storageOf(const TempDir& home) {
    return home / "Library/Application Support/Kavrel Games";
}

std::string profileLine(int version) {
    const Json profile = {{"version", version},
                          {"pad", std::string(kPadding, static_cast<char>('a' + version % 26))}};
    return Json{{"action", "profile"}, {"profile", profile}}.dump() + "\n";
}

ProcessSpawnOptions headless(const TempDir& home) {
    ProcessSpawnOptions options;
    options.executable = test::launcherExecutable().string();
    options.arguments = {"--headless"};
    options.environment = {"HOME=" + home.path().string()};
    options.input = Stdio::pipe();
    options.output = Stdio::null();
    options.error = Stdio::null();
    return options;
}

std::vector<fs::path> temporariesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (isTemporaryFileName(it->path().filename().string())) found.push_back(it->path());
    return found;
}

// The profile as the page would read it back: absent, or one version exactly as it was written.
void expectWholeVersion(const fs::path& file) {
    const auto text = readFile(file);
    if (!text) return;
    const auto profile = parseJson(*text);
    ASSERT_TRUE(profile && profile->is_object()) << "torn profile of " << text->size() << " bytes";
    const int version = profile->value("version", -1);
    ASSERT_GE(version, 0);
    EXPECT_EQ(profile->value("pad", std::string()),
              std::string(kPadding, static_cast<char>('a' + version % 26)));
}

struct IgnoredBrokenPipes {
    IgnoredBrokenPipes() { previous = ::signal(SIGPIPE, SIG_IGN); }
    ~IgnoredBrokenPipes() { ::signal(SIGPIPE, previous); }
    sighandler_t previous;
};

} // namespace

TEST(TornWrites, AKilledProfileWriteLeavesOneWholeVersionAndTheNextStartSweepsTheRest) {
    IgnoredBrokenPipes pipes;
    TempDir home;
    const fs::path storage = storageOf(home);
    std::string input;
    for (int version = 0; version < kVersionsPerRound; ++version)
        input += profileLine(version);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(20, 800);
    size_t leftovers = 0, roundsWithLeftovers = 0, roundsWithProfile = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " (seed " + std::to_string(seed) + ")");
        ChildProcess launcher = spawnProcess(headless(home));
        std::thread writer([&, fd = launcher.input.get()] {
            std::string_view rest = input;
            while (!rest.empty()) {
                const ssize_t n = ::write(fd, rest.data(), rest.size());
                if (n <= 0) return;
                rest.remove_prefix(static_cast<size_t>(n));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(launcher.pid, SIGKILL);
        launcher.wait();
        writer.join();
        launcher.input.reset();

        expectWholeVersion(storage / "profile.json");
        const size_t left = temporariesIn(storage).size();
        leftovers += left;
        roundsWithLeftovers += left > 0;
        roundsWithProfile += fs::exists(storage / "profile.json");
    }
    std::cout << "torn writes: " << kRounds << " kills, " << roundsWithProfile << " with a whole profile, "
              << roundsWithLeftovers << " left temporary files (" << leftovers << " in all)\n";

    // The next start, once the killed runs' files are older than its sweep margin.
    std::this_thread::sleep_for(kSweepMargin + std::chrono::milliseconds(500));
    const auto before = readFile(storage / "profile.json");
    ProcessSpawnOptions options = headless(home);
    ChildProcess launcher = spawnProcess(options);
    const std::string ready = "{\"action\":\"ready\"}\n";
    ASSERT_EQ(::write(launcher.input.get(), ready.data(), ready.size()), static_cast<ssize_t>(ready.size()));
    launcher.input.reset();
    EXPECT_TRUE(exitedCleanly(launcher.wait()));

    EXPECT_EQ(temporariesIn(storage), std::vector<fs::path>{});
    EXPECT_EQ(readFile(storage / "profile.json"), before);
}
