#include "packs/pack_download.h"
#include "platform/files.h"

#include "app/launcher.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "services/game_auth.h"
#include "support/fake_host.h"
#include "support/child_processes.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <iostream>
#include <set>
#include <mutex>
#include <random>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace kavrel;
using namespace std::chrono_literals;
using test::Route;

namespace {

constexpr const char* kPrimary = "kavrel.localhost";
constexpr const char* kMirror = "mirror.kavrel.localhost";
constexpr const char* kToken = "Zq3xW9vB2nM5kL8jH1gF4dS7aP0oI6uY3tR5eE9wQ2c";
constexpr std::uint64_t kSize = 256 * 1024;

std::string storagePath(const PackFile& file) {
    return "/kavrelgames/packs-private/" + file.name;
}

PackFile describe(const std::string& name, const std::string& content) {
    return {name, content.size(), sha256Hex(content)};
}

std::uint64_t sizeOf(const fs::path& file) {
    std::error_code error;
    auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

std::vector<std::string> commandLine(pid_t pid) {
    auto bytes = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    if (!bytes) return arguments;
    size_t start = 0;
    for (size_t end; (end = bytes->find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(bytes->substr(start, end - start));
    return arguments;
}

// A child of this process that already runs curl (the download itself runs on another thread).
std::optional<pid_t> curlChild() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = readFile(entry.path() / "stat");
        if (!stat) continue;
        auto close = stat->rfind(')');
        if (close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid())
            continue;
        auto arguments = commandLine(std::stoi(name));
        if (!arguments.empty() && arguments[0] == "/usr/bin/curl") return std::stoi(name);
    }
    return std::nullopt;
}

pid_t waitForCurl() {
    std::optional<pid_t> pid;
    eventually([&] { return (pid = curlChild()).has_value(); });
    if (!pid) throw std::runtime_error("curl never started");
    return *pid;
}

// 'T' stopped, 'S' sleeping, 'R' running.
char processState(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat ? stat->rfind(')') : std::string::npos;
    return close == std::string::npos || close + 2 >= stat->size() ? '?' : (*stat)[close + 2];
}

template <typename Error> std::string thrownText(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("unexpected error: ") + error.what();
    }
    return "nothing thrown";
}

struct Report {
    std::uint64_t received;
    std::uint64_t total;
    double speed;
    std::string name;
    std::chrono::steady_clock::time_point time;
};

struct PackDownloadTest : testing::Test {
    test::TempDir home;
    test::HttpsServer server;
    Settings settings;
    TransferControl control;
    fs::path storage = home / "storage";
    std::string content = randomBytes(kSize);
    PackFile file = describe("belqar-1.4.zip", content);

    std::mutex reportLock;
    std::vector<Report> reports;

    void SetUp() override {
        settings.serviceOrigin = server.origin(kPrimary);
        settings.packMirrorOrigin = server.origin(kMirror);
        test::writeFile(storage / "Auth/social.session", kToken);
    }
    void TearDown() override { control.change(false, 0); }

    fs::path partial() const { return storage / "Downloads" / (file.name + ".partial"); }

    Route route(std::string bytes) {
        Route r;
        r.bytes = std::make_shared<const std::string>(std::move(bytes));
        r.bearer = kToken;
        return r;
    }
    void serve(const std::string& host, Route r) { server.route(host, storagePath(file), std::move(r)); }
    void serveBoth(const Route& r) {
        serve(kPrimary, r);
        serve(kMirror, r);
    }

    PackDownloadContext context() {
        return {storage, settings, control,
                [this](std::uint64_t received, std::uint64_t total, double speed, const std::string& name) {
                    std::lock_guard lock(reportLock);
                    reports.push_back({received, total, speed, name, std::chrono::steady_clock::now()});
                }};
    }
    fs::path download() { return downloadPackFile(context(), file, "Belqar"); }
    std::future<fs::path> downloadInBackground() {
        return std::async(std::launch::async, [this] { return download(); });
    }

    std::vector<Report> reported() {
        std::lock_guard lock(reportLock);
        return reports;
    }
    // The Range header of each request to a host, "" for none, oldest first.
    std::vector<std::string> ranges(const std::string& host) const {
        std::vector<std::string> found;
        for (const auto& request : server.received(host, storagePath(file)))
            found.push_back(request.header("Range").value_or(""));
        return found;
    }
};

// A pack download stopped mid-way resumes at the next host from exactly where it stopped.
struct Interruption {
    std::string what;
    std::uint64_t offset; // bytes the primary delivers before it fails
    enum class How { dropped, shortBody, errorStatus, curlKilled } how;
};

} // namespace

TEST_F(PackDownloadTest, AnInterruptedDownloadResumesOnTheMirrorToAnIdenticalFile) {
    unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint64_t> anywhere(1, kSize - 1);
    std::vector<Interruption> cases{
        {"dropped after one byte", 1, Interruption::How::dropped},
        {"dropped one byte before the end", kSize - 1, Interruption::How::dropped},
        {"dropped at random", anywhere(random), Interruption::How::dropped},
        {"a complete reply that is too short", anywhere(random), Interruption::How::shortBody},
        {"an error status", 0, Interruption::How::errorStatus},
        {"curl killed", 0, Interruption::How::curlKilled},
    };
    for (const auto& interruption : cases) {
        SCOPED_TRACE(interruption.what + " at " + std::to_string(interruption.offset) + " (seed " +
                     std::to_string(seed) + ")");
        removeQuietly(storage / "Downloads");
        server.resetCounts();
        Route primary = route(content);
        switch (interruption.how) {
        case Interruption::How::dropped:
            primary.dropAfter = interruption.offset;
            break;
        case Interruption::How::shortBody:
            primary = route(content.substr(0, interruption.offset));
            break;
        case Interruption::How::errorStatus:
            primary.status = 503;
            break;
        case Interruption::How::curlKilled:
            primary.bytesPerSecond = kSize;
            break;
        }
        serve(kPrimary, primary);
        serve(kMirror, route(content));

        fs::path result;
        if (interruption.how == Interruption::How::curlKilled) {
            auto done = downloadInBackground();
            pid_t curl = waitForCurl();
            ASSERT_TRUE(eventually([&] { return sizeOf(partial()) > 0; }));
            ::kill(curl, SIGKILL);
            result = done.get();
            auto resumed = ranges(kMirror);
            ASSERT_EQ(resumed.size(), 1u);
            EXPECT_TRUE(resumed[0].starts_with("bytes=") && resumed[0] != "bytes=0-") << resumed[0];
        } else {
            result = download();
            std::string from =
                interruption.offset ? "bytes=" + std::to_string(interruption.offset) + "-" : "";
            EXPECT_EQ(ranges(kMirror), std::vector<std::string>{from});
        }
        EXPECT_EQ(result, partial());
        EXPECT_EQ(readFile(result), content);
        EXPECT_EQ(ranges(kPrimary), std::vector<std::string>{""});
    }
}

// curl killed again and again at random points of one download: each attempt resumes the partial
// file where the last one stopped, and the file that comes out is the stored one, byte for byte.
TEST_F(PackDownloadTest, CurlKilledAtRandomPointsStillEndsInTheIdenticalFile) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    constexpr int kRounds = 10;
    int killsInAll = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " (seed " + std::to_string(seed) + ")");
        removeQuietly(storage / "Downloads");
        server.resetCounts();
        Route slow = route(content);
        slow.bytesPerSecond = 2 * kSize;
        serveBoth(slow);
        auto done = downloadInBackground();
        // Three kills at most: the fourth attempt of a call is its last.
        const int kills = std::uniform_int_distribution<int>(1, 3)(random);
        std::set<pid_t> killed;
        for (int kill = 0; kill < kills; ++kill) {
            const auto curl = test::waitForChild("/usr/bin/curl", killed);
            if (!curl) break;
            const std::uint64_t at =
                std::uniform_int_distribution<std::uint64_t>(sizeOf(partial()), kSize - 1)(random);
            const bool reached = eventually(
                [&] { return sizeOf(partial()) >= at || !test::childRunning("/usr/bin/curl", killed); });
            if (!reached || !test::childRunning("/usr/bin/curl", killed)) break;
            ::kill(*curl, SIGKILL);
            killed.insert(*curl);
            ++killsInAll;
        }
        const fs::path result = done.get();
        EXPECT_EQ(readFile(result), content);
        // Every request after the first asked for the rest only.
        std::vector<std::string> asked = ranges(kPrimary);
        const auto mirror = ranges(kMirror);
        asked.insert(asked.end(), mirror.begin(), mirror.end());
        EXPECT_EQ(std::count(asked.begin(), asked.end(), ""), 1) << testing::PrintToString(asked);
    }
    std::cout << "pack download: " << kRounds << " downloads, curl killed " << killsInAll
              << " times, every file identical\n";
}

TEST_F(PackDownloadTest, FourFailedAttemptsKeepThePartialFileAndTheNextCallContinuesIt) {
    constexpr std::uint64_t kPiece = 10'000;
    Route piece = route(content);
    piece.dropAfter = kPiece;
    serveBoth(piece);

    EXPECT_EQ(thrownText<LauncherError>([&] { download(); }),
              "Загрузилось 40000 из 262144 байт. Повтори запуск, чтобы продолжить.");
    std::string path = storagePath(file);
    std::vector<std::string> order{std::string(kPrimary) + " " + path, std::string(kMirror) + " " + path,
                                   std::string(kPrimary) + " " + path, std::string(kMirror) + " " + path};
    EXPECT_EQ(server.requestLog(), order);
    EXPECT_EQ(ranges(kPrimary), (std::vector<std::string>{"", "bytes=20000-"}));
    EXPECT_EQ(ranges(kMirror), (std::vector<std::string>{"bytes=10000-", "bytes=30000-"}));
    EXPECT_EQ(sizeOf(partial()), 4 * kPiece);

    server.resetCounts();
    serveBoth(route(content));
    EXPECT_EQ(readFile(download()), content);
    EXPECT_EQ(ranges(kPrimary), std::vector<std::string>{"bytes=40000-"});
    EXPECT_EQ(server.totalRequests(), 1u);
}

// What is on disk before the call decides whether anything is fetched, and from where.
TEST_F(PackDownloadTest, APartialFileIsCheckedBeforeAnyRequest) {
    std::string damaged = content;
    damaged[kSize / 2] ^= 0x5a;
    struct Case {
        std::string what;
        std::optional<std::string> onDisk;
        std::vector<std::string> expectedRanges; // of the primary's requests
    };
    std::vector<Case> cases{
        {"complete with the right digest: no request", content, {}},
        {"complete with a wrong digest: deleted and fetched again", damaged, {""}},
        {"larger than the file: deleted and fetched from the start", content + "extra", {""}},
        {"shorter: resumed", content.substr(0, 1000), {"bytes=1000-"}},
    };
    serveBoth(route(content));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.resetCounts();
        removeQuietly(storage / "Downloads");
        if (c.onDisk) test::writeFile(partial(), *c.onDisk);
        EXPECT_EQ(readFile(download()), content);
        EXPECT_EQ(ranges(kPrimary), c.expectedRanges);
        EXPECT_EQ(server.totalRequests(), c.expectedRanges.size());
    }
}

TEST_F(PackDownloadTest, AnEmptyFileNeedsNoRequest) {
    file = describe("empty.bin", "");
    EXPECT_EQ(readFile(download()), "");
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(PackDownloadTest, AWrongDigestAfterTheDownloadDeletesTheFileWithoutRetrying) {
    serveBoth(route(content));
    file.sha256 = sha256Hex("another release");
    EXPECT_EQ(thrownText<LauncherError>([&] { download(); }),
              "Контрольная сумма загрузки не совпала. Повтори запуск.");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(server.totalRequests(), 1u);
}

TEST_F(PackDownloadTest, WithoutASignInNothingIsTouched) {
    fs::remove(storage / "Auth/social.session");
    serveBoth(route(content));
    auto refusal = [&] {
        try {
            download();
        } catch (const GameAuthError& error) {
            return error.code;
        }
        return std::string("no GameAuthError");
    };
    EXPECT_EQ(refusal(), "signin_required");
    EXPECT_FALSE(fs::exists(storage / "Downloads"));

    // Even a complete, valid file waits for a sign-in.
    test::writeFile(partial(), content);
    EXPECT_EQ(refusal(), "signin_required");
    EXPECT_EQ(readFile(partial()), content);
    EXPECT_EQ(server.totalRequests(), 0u);
}

// A session the storage no longer honours ends the download at its first refusal, as a missing one does;
// any other refusal still moves on to the mirror.
TEST_F(PackDownloadTest, ARefusedSessionStopsAtTheFirstAnswerAndAsksForSignIn) {
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        server.resetCounts();
        Route refused = route("{\"error\":\"signin_required\"}");
        refused.status = status;
        serve(kPrimary, refused);
        serve(kMirror, route(content));
        std::string code = "no GameAuthError";
        try {
            download();
        } catch (const GameAuthError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, "signin_required");
        EXPECT_EQ(server.totalRequests(), 1u) << "no attempt after the refusal";
    }
    server.resetCounts();
    Route unavailable = route("busy");
    unavailable.status = 500;
    serve(kPrimary, unavailable);
    EXPECT_EQ(readFile(download()), content);
    EXPECT_EQ(server.requests(kMirror, storagePath(file)), 1u);
}

TEST_F(PackDownloadTest, AStorageNameIsNeverAPathOutsideDownloads) {
    for (std::string name : {"../belqar.zip", "nested/belqar.zip", "..", ""}) {
        SCOPED_TRACE(name);
        file.name = name;
        EXPECT_NE(thrownText<PackManifestError>([&] { download(); }).find("plain file name"),
                  std::string::npos);
    }
    EXPECT_FALSE(fs::exists(storage / "Downloads"));
    EXPECT_EQ(server.totalRequests(), 0u);

    // Characters that mean something in a URL stay inside the one path component.
    file = describe("belqar 1.4#?.zip", content);
    server.route(kPrimary, "/kavrelgames/packs-private/belqar 1.4#?.zip", route(content));
    EXPECT_EQ(readFile(download()), content);
}

// The token reaches the storage as the bearer header and never the argument vector, which every user of
// the machine can read; a speed cap adds exactly its two arguments after the first.
TEST_F(PackDownloadTest, CurlGetsExactlyItsArgumentsAndTheTokenOnlyOnItsInput) {
    Route slow = route(content);
    slow.bytesPerSecond = kSize * 2;
    serve(kPrimary, slow);
    for (int cap : {0, 5}) {
        SCOPED_TRACE("speed cap " + std::to_string(cap));
        removeQuietly(storage / "Downloads");
        server.resetCounts();
        control.change(false, cap);

        auto done = downloadInBackground();
        auto arguments = commandLine(waitForCurl());
        std::vector<std::string> expected{"/usr/bin/curl",
                                          "--disable",
                                          "--fail",
                                          "--silent",
                                          "--show-error",
                                          "--proto",
                                          "=https",
                                          "--header",
                                          "@-",
                                          "--connect-timeout",
                                          "15",
                                          "--speed-time",
                                          "35",
                                          "--speed-limit",
                                          "1024",
                                          "--continue-at",
                                          "-",
                                          "--max-filesize",
                                          "262144",
                                          "--write-out",
                                          "%{http_code}",
                                          "--output",
                                          fs::absolute(partial()).string(),
                                          server.url(kPrimary, storagePath(file))};
        if (cap) expected.insert(expected.begin() + 2, {"--limit-rate", "5M"});
        EXPECT_EQ(arguments, expected);
        for (const auto& argument : arguments)
            EXPECT_EQ(argument.find(kToken), std::string::npos);

        EXPECT_EQ(readFile(done.get()), content);
        auto requests = server.received(kPrimary, storagePath(file));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
    }
}

TEST_F(PackDownloadTest, AFullDiskEndsTheDownloadAtOnce) {
    test::TempDir volume;
    if (::mount("tmpfs", volume.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{volume.path()};
    storage = volume.path();
    test::writeFile(storage / "Auth/social.session", kToken);
    serveBoth(route(content));

    EXPECT_EQ(thrownText<LauncherError>([&] { download(); }), "Не удалось записать сборку на диск.");
    EXPECT_EQ(server.totalRequests(), 1u);
}

// curl holds the cap itself, but checks its rate only between rounds of up to about a hundred TLS
// records read at once (about 1.6 MB): a file of one round is not slowed at all, one of many stays
// close to the cap. 12 MiB at 1 MiB/s ("1M" is curl's mebibyte) is eight rounds, so at most 8/7 of
// the cap over the transfer, which takes about 11 seconds. The cap is the one "flow" set before the
// download asked for it.
TEST_F(PackDownloadTest, ASpeedCapHoldsTheDownloadNearItsRate) {
    using Seconds = std::chrono::duration<double>;
    constexpr std::uint64_t kCap = 1 << 20;
    content = randomBytes(12 << 20);
    file = describe("belqar-1.4.zip", content);
    serveBoth(route(content));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(readFile(download()), content);
    double uncapped = Seconds(std::chrono::steady_clock::now() - start).count();
    // A machine that moves the file uncapped at ten times the cap is not starved: a capped transfer far
    // slower than the cap is then the cap's fault. A loaded machine may be slow for reasons of its own.
    bool starved = uncapped > static_cast<double>(content.size()) / kCap / 10;

    removeQuietly(storage / "Downloads");
    server.resetCounts();
    control.change(false, 1);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(readFile(download()), content);
    double rate = static_cast<double>(content.size()) / Seconds(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LE(rate, 1.2 * kCap) << rate / kCap << " MiB/s";
    if (starved)
        std::cout << "uncapped took " << uncapped << " s: no lower bound for " << rate / kCap << " MiB/s\n";
    else
        EXPECT_GE(rate, 0.8 * kCap) << rate / kCap << " MiB/s";
    EXPECT_EQ(ranges(kPrimary).size(), 1u);
    EXPECT_EQ(server.requests(kMirror, storagePath(file)), 0u);
}

TEST_F(PackDownloadTest, APauseSuspendsTheRunningCurlAndAResumeFinishesTheDownload) {
    Route slow = route(content);
    slow.bytesPerSecond = kSize;
    serve(kPrimary, slow);

    auto done = downloadInBackground();
    pid_t curl = waitForCurl();
    ASSERT_TRUE(eventually([&] { return sizeOf(partial()) > 0; }));
    control.change(true, 0);
    EXPECT_TRUE(eventually([&] { return processState(curl) == 'T'; }));
    control.change(false, 0);
    EXPECT_TRUE(eventually([&] { return processState(curl) != 'T'; }));

    EXPECT_EQ(readFile(done.get()), content);
    EXPECT_EQ(server.totalRequests(), 1u);
}

TEST_F(PackDownloadTest, ProgressIsReportedAtOnceAndThenEverySecond) {
    Route slow = route(content);
    slow.bytesPerSecond = kSize * 2 / 3; // about 1.5 s
    serve(kPrimary, slow);
    auto start = std::chrono::steady_clock::now();
    download();

    auto seen = reported();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen[0].time - start, 500ms) << "the first report comes at once";
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].total, kSize);
        EXPECT_EQ(seen[i].name, "Belqar");
        EXPECT_GE(seen[i].speed, 0);
        if (i == 0) continue;
        EXPECT_GE(seen[i].time - seen[i - 1].time, 900ms);
        EXPECT_GE(seen[i].received, seen[i - 1].received);
    }
    EXPECT_GT(seen[1].received, 0u);
    EXPECT_GT(seen[1].speed, 0);
}

TEST_F(PackDownloadTest, AFileThatShrinksBetweenReportsReportsNoSpeed) {
    Route slow = route(content);
    slow.bytesPerSecond = kSize;
    serve(kPrimary, slow);
    serve(kMirror, route(content));

    auto done = downloadInBackground();
    pid_t curl = waitForCurl();
    ASSERT_TRUE(eventually([&] {
        auto seen = reported();
        return !seen.empty() && seen.back().received > 0;
    }));
    control.change(true, 0);
    ASSERT_TRUE(eventually([&] { return processState(curl) == 'T'; }));
    size_t before = reported().size();
    fs::resize_file(partial(), 0);
    ASSERT_TRUE(eventually([&] { return reported().size() > before; }, 3s));
    control.change(false, 0);

    Report shrunk = reported()[before];
    EXPECT_EQ(shrunk.received, 0u);
    EXPECT_EQ(shrunk.speed, 0);
    // What curl wrote after the cut no longer matches the release.
    EXPECT_EQ(thrownText<LauncherError>([&] { done.get(); }),
              "Контрольная сумма загрузки не совпала. Повтори запуск.");
}

TEST(LauncherPackDownload, ReportsUnderTheDefaultNameThroughTheProgressEvent) {
    test::TempDir home;
    test::FakeHost host;
    test::HttpsServer server;
    Settings settings;
    settings.serviceOrigin = server.origin(kPrimary);
    settings.packMirrorOrigin = server.origin(kMirror);
    Launcher launcher(home.path(), home / "resources", host, settings);
    test::writeFile(launcher.locations().storage / "Auth/social.session", kToken);
    std::string content = randomBytes(4096);
    PackFile file = describe("orvanta-tail.bin", content);
    Route r;
    r.bytes = std::make_shared<const std::string>(content);
    r.bearer = kToken;
    server.route(kPrimary, storagePath(file), r);

    fs::path result = launcher.packOperations().downloadPackFile(file);
    EXPECT_EQ(result, launcher.locations().storage / "Downloads/orvanta-tail.bin.partial");
    EXPECT_EQ(readFile(result), content);
    host.loop.drain();
    auto progress = host.eventsOf("progress");
    ASSERT_FALSE(progress.empty()) << "a download that ends within a second still reports once";
    EXPECT_EQ(progress[0]["message"], "Скачиваем сборку Orvanta…");
    EXPECT_EQ(progress[0]["total"], 4096);
}
