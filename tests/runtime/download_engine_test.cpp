#include "runtime/download_engine.h"
#include "platform/files.h"

#include "core/crypto.h"
#include "core/errors.h"
#include "support/child_processes.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <sys/stat.h>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// The public stores and the mirror, played by one local server under their own names.
constexpr const char* kLibraries = "libraries.minecraft.localhost";
constexpr const char* kForge = "maven.minecraftforge.localhost";
constexpr const char* kLwjgl = "build.lwjgl.localhost";
constexpr const char* kAssets = "resources.download.localhost";
constexpr const char* kGithub = "github.localhost";
constexpr const char* kMirror = "kavrel.localhost";

std::string mirrorPath(const std::string& hash) {
    return "/kavrelgames/runtime-v1/" + hash;
}

std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string zerosSha1(std::uint64_t length) {
    static const std::string block(1 << 20, '\0');
    Hasher hasher(HashKind::sha1);
    for (std::uint64_t done = 0; done < length; done += block.size())
        hasher.update(block.data(),
                      static_cast<size_t>(std::min<std::uint64_t>(block.size(), length - done)));
    return hasher.finishHex();
}

// Every hidden file below a folder: the temporary names downloads use.
std::vector<fs::path> hiddenFiles(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename().string().starts_with(".")) found.push_back(it->path());
    return found;
}

class DownloadEngine : public ::testing::Test {
  protected:
    DownloadEngine() {
        settings.libraryStoreHost = server.authority(kLibraries);
        settings.forgeMavenHost = server.authority(kForge);
        settings.lwjglBuildHost = server.authority(kLwjgl);
        settings.temurinArchive = server.origin(kGithub) + "/adoptium/temurin17-binaries/";
        settings.serviceOrigin = server.origin(kMirror);
        settings.stallSeconds = 1;
    }

    // A file on `host` at `path` with the given content, served there, and its artifact.
    Artifact served(const std::string& host, const std::string& path, const std::string& content) {
        server.serve(host, path, content);
        return {server.url(host, path), sha1Hex(content), static_cast<std::int64_t>(content.size())};
    }

    std::string downloadFails(const std::string& url, const std::string& hash, int limit = 30) {
        fs::path destination = dir / "download.part";
        try {
            runtimeDownload(settings, url, hash, destination, limit, [] { return true; });
        } catch (const LauncherError& error) {
            return error.errorDescription;
        }
        return "no error";
    }

    std::string obtainFails(const Download& download) {
        try {
            obtain(context, download);
        } catch (const LauncherError& error) {
            return error.errorDescription;
        }
        return "no error";
    }

    std::vector<std::pair<std::string, double>> progressReports() {
        std::lock_guard lock(progressMutex);
        return reports;
    }

    test::HttpsServer server;
    test::TempDir dir;
    Settings settings;
    fs::path runtime = dir / "runtime";
    std::mutex progressMutex;
    std::vector<std::pair<std::string, double>> reports;
    RuntimeContext context{runtime, settings, [this](const std::string& message, double fraction) {
                               std::lock_guard lock(progressMutex);
                               reports.emplace_back(message, fraction);
                           }};
};

} // namespace

TEST(Verifies, ChecksTheSizeFirstAndTheExactLowerCaseSha1) {
    test::TempDir dir;
    std::string content = "libraries and assets";
    // Larger than one hashing window, so every window counts.
    std::string large(3 * 1024 * 1024 + 17, 'x');
    test::writeFile(dir / "file", content);
    test::writeFile(dir / "empty", "");
    test::writeFile(dir / "large", large);
    std::string largeFlipped = large;
    largeFlipped.back() = 'y';
    test::writeFile(dir / "large-flipped", largeFlipped);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto size = static_cast<std::int64_t>(content.size());

    struct Case {
        const char* file;
        Artifact artifact;
        bool verifies;
    };
    const Case cases[] = {
        {"file", {"", sha1Hex(content), size}, true},
        {"file", {"", sha1Hex(content), std::nullopt}, true},
        {"file", {"", upper(sha1Hex(content)), size}, false},
        {"file", {"", upper(sha1Hex(content)), std::nullopt}, false},
        {"file", {"", sha1Hex(content), size + 1}, false},
        {"file", {"", sha1Hex("other"), size}, false},
        {"empty", {"", sha1Hex(""), 0}, true},
        {"large", {"", sha1Hex(large), static_cast<std::int64_t>(large.size())}, true},
        {"large-flipped", {"", sha1Hex(large), static_cast<std::int64_t>(large.size())}, false},
        {"missing", {"", sha1Hex(""), std::nullopt}, false},
        {"folder", {"", sha1Hex(""), std::nullopt}, false},
        {"fifo", {"", sha1Hex(""), std::nullopt}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verifies(dir / c.file, c.artifact), c.verifies) << c.file << " " << c.artifact.sha1;
}

TEST_F(DownloadEngine, EachStoreIsTriedInItsOrderWithTheMirrorOnlyWhereAllowed) {
    // Nothing is routed: every attempt fails and the request log shows the whole address list.
    std::string sha1 = sha1Hex("a library");
    std::string sha256 = sha256Hex("a java archive");
    test::HttpsServer otherPort;
    struct Case {
        std::string what;
        std::string url;
        std::string hash;
        std::vector<std::string> tried;
    };
    auto own = [](const std::string& host, const std::string& path) {
        return host + std::string(" ") + path;
    };
    std::string mirror = own(kMirror, mirrorPath(sha1));
    const std::string forgeJar =
        "/net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-universal.jar";
    const std::string mojangJar = "/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar";
    const std::string temurin = "/adoptium/temurin17-binaries/releases/download/jdk/jre.tar.gz";
    const Case cases[] = {
        {"a com.mojang library",
         server.url(kLibraries, mojangJar),
         sha1,
         {own(kLibraries, mojangJar), own(kLibraries, mojangJar)}},
        {"com.mojang behind a dot segment",
         server.url(kLibraries, "/org/../com/mojang/x/1/x-1.jar"),
         sha1,
         {own(kLibraries, "/com/mojang/x/1/x-1.jar"), own(kLibraries, "/com/mojang/x/1/x-1.jar")}},
        {"another library of the store",
         server.url(kLibraries, "/org/ow2/asm/asm/9.5/asm-9.5.jar"),
         sha1,
         {own(kLibraries, "/org/ow2/asm/asm/9.5/asm-9.5.jar"), mirror,
          own(kLibraries, "/org/ow2/asm/asm/9.5/asm-9.5.jar")}},
        {"a Forge library",
         server.url(kForge, forgeJar),
         sha1,
         {own(kForge, forgeJar), mirror, own(kForge, forgeJar)}},
        {"an LWJGL library",
         server.url(kLwjgl, "/lwjgl.jar"),
         sha1,
         {own(kLwjgl, "/lwjgl.jar"), mirror, own(kLwjgl, "/lwjgl.jar")}},
        {"an asset object",
         server.url(kAssets, "/ab/" + sha1),
         sha1,
         {own(kAssets, "/ab/" + sha1), own(kAssets, "/ab/" + sha1)}},
        {"the Temurin archive",
         server.url(kGithub, temurin),
         sha256,
         {own(kGithub, temurin), own(kMirror, mirrorPath(sha256)), own(kGithub, temurin)}},
        {"another release archive",
         server.url(kGithub, "/adoptium/temurin21-binaries/jre.tar.gz"),
         sha256,
         {own(kGithub, "/adoptium/temurin21-binaries/jre.tar.gz"),
          own(kGithub, "/adoptium/temurin21-binaries/jre.tar.gz")}},
        {"a non-hexadecimal 40-character hash",
         server.url(kForge, forgeJar),
         "g" + sha1.substr(1),
         {own(kForge, forgeJar), own(kForge, forgeJar)}},
        {"a 39-character hash",
         server.url(kForge, forgeJar),
         sha1.substr(1),
         {own(kForge, forgeJar), own(kForge, forgeJar)}},
    };
    for (const auto& c : cases) {
        server.resetCounts();
        EXPECT_EQ(downloadFails(c.url, c.hash), kDownloadNotVerified) << c.what;
        EXPECT_EQ(server.requestLog(), c.tried) << c.what;
    }

    // The store is the host with its port: the same name on another port is another server.
    server.resetCounts();
    EXPECT_EQ(downloadFails(otherPort.url(kForge, forgeJar), sha1), kDownloadNotVerified);
    EXPECT_EQ(otherPort.requests(kForge, forgeJar), 2u);
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(DownloadEngine, AFailedOrUnverifiedAttemptFallsThroughToTheNextAddress) {
    const std::string path = "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar";
    std::string good = std::string(200000, 'L');
    Artifact artifact{server.url(kLwjgl, path), sha1Hex(good), static_cast<std::int64_t>(good.size())};
    server.serve(kMirror, mirrorPath(artifact.sha1), good);
    fs::path destination = dir / "lwjgl.jar";
    auto check = [&] { return verifies(destination, artifact); };

    // The connection is dropped half-way.
    server.drop(kLwjgl, path, good);
    runtimeDownload(settings, artifact.url, artifact.sha1, destination, 30, check);
    EXPECT_EQ(readFile(destination), good);
    EXPECT_EQ(server.requestLog(),
              (std::vector<std::string>{std::string(kLwjgl) + " " + path,
                                        std::string(kMirror) + " " + mirrorPath(artifact.sha1)}));

    // The body arrives whole but is not the file.
    server.resetCounts();
    server.serve(kLwjgl, path, "damaged");
    runtimeDownload(settings, artifact.url, artifact.sha1, destination, 30, check);
    EXPECT_EQ(readFile(destination), good);
    EXPECT_EQ(server.totalRequests(), 2u);

    // A check that throws counts as a check that failed.
    server.resetCounts();
    Artifact asset = served(kAssets, "/4f/asset", "asset");
    int calls = 0;
    runtimeDownload(settings, asset.url, asset.sha1, destination, 30, [&]() -> bool {
        if (++calls == 1) throw std::runtime_error("unreadable");
        return true;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server.requests(kAssets, "/4f/asset"), 2u);
}

TEST_F(DownloadEngine, CurlKeepsToHttpsAndItsRedirectLimit) {
    Artifact target = served(kAssets, "/target", "redirected content");
    // A chain of `hops` redirects ending at the target.
    auto chain = [&](int hops) {
        std::string next = target.url;
        for (int k = hops; k > 0; --k) {
            std::string path = "/hop" + std::to_string(hops) + "-" + std::to_string(k);
            server.redirect(kAssets, path, next);
            next = server.url(kAssets, path);
        }
        return next;
    };
    struct Case {
        std::string what;
        std::string url;
        bool arrives;
    };
    const Case cases[] = {
        {"four redirects", chain(4), true},
        {"five redirects", chain(5), false},
        {"a redirect to plain HTTP",
         [&] {
             server.redirect(kAssets, "/to-http", "http://" + server.authority(kAssets) + "/target");
             return server.url(kAssets, "/to-http");
         }(),
         false},
        {"a plain HTTP address", "http://" + server.authority(kAssets) + "/target", false},
    };
    for (const auto& c : cases) {
        server.resetCounts();
        fs::path destination = dir / "redirected";
        bool arrived = true;
        try {
            runtimeDownload(settings, c.url, target.sha1, destination, 30,
                            [&] { return verifies(destination, target); });
        } catch (const LauncherError& error) {
            EXPECT_EQ(error.errorDescription, kDownloadNotVerified);
            arrived = false;
        }
        EXPECT_EQ(arrived, c.arrives) << c.what;
        EXPECT_EQ(server.requests(kAssets, "/target"), c.arrives ? 1u : 0u) << c.what;
    }
}

TEST_F(DownloadEngine, AnAddressThatIsNotAUrlIsNeverHandedToCurl) {
    // curl would read it as an option and, for this one, exit with success.
    int checks = 0;
    EXPECT_THROW(
        runtimeDownload(settings, "--version", sha1Hex("x"), dir / "out", 30, [&] { return ++checks > 0; }),
        LauncherError);
    EXPECT_EQ(checks, 0);
}

TEST_F(DownloadEngine, AFileOverNinetyMillionBytesIsRefused) {
    struct Case {
        std::uint64_t length;
        bool arrives;
    };
    for (auto [length, arrives] : {Case{90'000'000, true}, Case{90'000'001, false}}) {
        std::string path = "/large-" + std::to_string(length);
        server.serveZeros(kAssets, path, length);
        Artifact artifact{server.url(kAssets, path), zerosSha1(length), static_cast<std::int64_t>(length)};
        fs::path destination = dir / "large";
        bool arrived = true;
        try {
            runtimeDownload(settings, artifact.url, artifact.sha1, destination, 60,
                            [&] { return verifies(destination, artifact); });
        } catch (const LauncherError&) {
            arrived = false;
        }
        EXPECT_EQ(arrived, arrives) << length;
        fs::remove(destination);
    }
}

TEST_F(DownloadEngine, AStalledServerIsAbandoned) {
    server.stall(kAssets, "/stalled");
    auto start = std::chrono::steady_clock::now();
    // The time limit alone would end each attempt only after a minute.
    EXPECT_EQ(downloadFails(server.url(kAssets, "/stalled"), sha1Hex("x"), 60), kDownloadNotVerified);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(server.requests(kAssets, "/stalled"), 2u);
}

// curl killed at random points of a runtime file's download, once or twice: each failed attempt's bytes
// are thrown away with their temporary file, a later address delivers the whole file, and what lands
// in the runtime is that file byte for byte with no temporary file left.
TEST_F(DownloadEngine, CurlKilledAtRandomPointsEndsInTheIdenticalFile) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const std::string path = "/org/ow2/asm/asm/9.5/asm-9.5.jar";
    const std::string good = randomBytes(256 * 1024);
    const Artifact artifact{server.url(kLibraries, path), sha1Hex(good),
                            static_cast<std::int64_t>(good.size())};
    test::Route slow;
    slow.bytes = std::make_shared<const std::string>(good);
    slow.bytesPerSecond = 2 * good.size();
    server.route(kLibraries, path, slow);
    server.route(kMirror, mirrorPath(artifact.sha1), slow);
    const fs::path target = runtime / "libraries" / path.substr(1);
    // The bytes written so far by the attempt in flight: its hidden temporary file.
    auto written = [&] {
        std::uint64_t size = 0;
        for (const fs::path& file : hiddenFiles(runtime)) {
            std::error_code error;
            size = std::max<std::uint64_t>(size, fs::file_size(file, error));
        }
        return size;
    };

    constexpr int kRounds = 10;
    int killsInAll = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " (seed " + std::to_string(seed) + ")");
        removeQuietly(runtime);
        auto done = std::async(std::launch::async,
                               [&] { return obtainFails({artifact, "libraries" + path, std::nullopt}); });
        // Two kills at most: three addresses are tried.
        const int kills = std::uniform_int_distribution<int>(1, 2)(random);
        std::set<pid_t> killed;
        for (int kill = 0; kill < kills; ++kill) {
            const auto curl = test::waitForChild("/usr/bin/curl", killed);
            if (!curl) break;
            const std::uint64_t at = std::uniform_int_distribution<std::uint64_t>(0, good.size() - 1)(random);
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (written() < at && test::childRunning("/usr/bin/curl", killed) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            if (!test::childRunning("/usr/bin/curl", killed)) break;
            ::kill(*curl, SIGKILL);
            killed.insert(*curl);
            ++killsInAll;
        }
        EXPECT_EQ(done.get(), "no error");
        EXPECT_EQ(readFile(target), good);
        EXPECT_TRUE(hiddenFiles(runtime).empty());
    }
    std::cout << "runtime download: " << kRounds << " downloads, curl killed " << killsInAll
              << " times, every file identical\n";
}

TEST_F(DownloadEngine, AVerifyingTargetIsLeftUntouched) {
    const std::string path = "libraries/org/ow2/asm/asm/9.5/asm-9.5.jar";
    Artifact artifact = served(kLibraries, "/org/ow2/asm/asm/9.5/asm-9.5.jar", "asm");
    test::writeFile(runtime / path, "asm");
    struct stat before {};
    ::stat((runtime / path).c_str(), &before);

    obtain(context, {artifact, path, std::nullopt});
    struct stat after {};
    ::stat((runtime / path).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(DownloadEngine, AWrongSizeWithTheRightSha1IsFetchedAgain) {
    const std::string path = "assets/objects/ab/abcdef";
    Artifact artifact = served(kAssets, "/ab/abcdef", "asset bytes");
    test::writeFile(runtime / path, "asset bytes");
    // The metadata says the file is one byte longer: no file with this digest can be it.
    artifact.size = *artifact.size + 1;

    EXPECT_EQ(obtainFails({artifact, path, std::nullopt}),
              "Не удалось загрузить abcdef. Проверьте сеть и повторите запуск.");
    EXPECT_EQ(server.requests(kAssets, "/ab/abcdef"), 2u);
    EXPECT_EQ(readFile(runtime / path), "asset bytes");
    EXPECT_TRUE(hiddenFiles(runtime).empty());
}

TEST_F(DownloadEngine, ADamagedTargetIsReplacedByTheVerifiedDownload) {
    const std::string path = "versions/1.20.1/1.20.1.jar";
    Artifact artifact = served(kAssets, "/client.jar", std::string(100000, 'c'));
    test::writeFile(runtime / path, "damaged");
    struct stat before {};
    ::stat((runtime / path).c_str(), &before);

    obtain(context, {artifact, path, std::nullopt});
    EXPECT_TRUE(verifies(runtime / path, artifact));
    struct stat after {};
    ::stat((runtime / path).c_str(), &after);
    // Swapped in whole, never rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(server.requests(kAssets, "/client.jar"), 1u);
    EXPECT_TRUE(hiddenFiles(runtime).empty());
}

TEST_F(DownloadEngine, AVerifyingCachedCopyIsCopiedAndAnInvalidOneIgnored) {
    Artifact artifact = served(kLibraries, "/org/x/x/1/x-1.jar", "library x");
    fs::path cache = dir / "PrismLauncher/libraries/org/x/x/1/x-1.jar";

    test::writeFile(cache, "library x");
    obtain(context, {artifact, "libraries/org/x/x/1/x-1.jar", cache});
    EXPECT_EQ(readFile(runtime / "libraries/org/x/x/1/x-1.jar"), "library x");
    EXPECT_EQ(readFile(cache), "library x");
    EXPECT_EQ(server.totalRequests(), 0u);

    test::writeFile(cache, "library y");
    obtain(context, {artifact, "libraries/org/x/x/1/x-2.jar", cache});
    EXPECT_EQ(readFile(runtime / "libraries/org/x/x/1/x-2.jar"), "library x");
    EXPECT_EQ(server.totalRequests(), 1u);
    EXPECT_TRUE(hiddenFiles(runtime).empty());
}

TEST_F(DownloadEngine, AFolderThatCannotBeMadeIsTheFileSystemsError) {
    Artifact artifact = served(kAssets, "/a", "a");
    test::writeFile(runtime / "assets", "a file where the folder belongs");
    EXPECT_THROW(obtain(context, {artifact, "assets/objects/aa/a", std::nullopt}), PlatformError);
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST(TransferReport, EveryStepthFileAndTheLastWithTheCountAfterEightTenthsOfASecond) {
    struct Case {
        size_t n;
        size_t i;
        bool reported;
    };
    const Case cases[] = {
        {5, 3, false},      {5, 4, true},       {5, 5, true},      {111, 4, true},     {111, 111, true},
        {112, 4, true},     {112, 6, false},    {112, 8, true},    {112, 111, false},  {112, 112, true},
        {140, 4, false},    {140, 5, true},     {1000, 34, false}, {1000, 35, true},   {1000, 980, true},
        {1000, 999, false}, {1000, 1000, true}, {3598, 128, true}, {3598, 127, false},
    };
    for (const auto& c : cases) {
        auto report = transferReport("Загружаем", c.i, c.n, 0.2, 0.6, 0ms);
        EXPECT_EQ(report.has_value(), c.reported) << c.i << " of " << c.n;
    }
    auto early = transferReport("Загружаем ресурсы", 35, 1000, 0.2, 0.6, 800ms);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->message, "Загружаем ресурсы");
    EXPECT_DOUBLE_EQ(early->fraction, 0.2 + 35 * 0.4 / 1000);
    auto late = transferReport("Загружаем ресурсы", 86, 1204, 0.2, 0.6, 801ms);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->message, "Загружаем ресурсы · 86/1204");
}

TEST_F(DownloadEngine, ATransferPlacesEveryFileAndReportsItsProgress) {
    std::vector<Download> downloads;
    for (int k = 0; k < 6; ++k) {
        std::string name = "object-" + std::to_string(k);
        downloads.push_back(
            {served(kAssets, "/" + name, "content " + name), "assets/objects/" + name, std::nullopt});
    }
    transfer(context, downloads, "Загружаем ресурсы", 0.5, 0.9);
    for (const auto& download : downloads)
        EXPECT_TRUE(verifies(runtime / download.path, download.artifact));

    auto got = progressReports();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<std::string, double>{"Загружаем ресурсы…", 0.5}));
    for (auto [report, count] : {std::pair{got[1], 4}, std::pair{got[2], 6}}) {
        std::string suffix = " · " + std::to_string(count) + "/6";
        EXPECT_TRUE(report.first == "Загружаем ресурсы" || report.first == "Загружаем ресурсы" + suffix)
            << report.first;
        EXPECT_DOUBLE_EQ(report.second, 0.5 + count * 0.4 / 6);
    }

    // Everything is in place now: a second transfer fetches nothing.
    server.resetCounts();
    transfer(context, downloads, "Загружаем ресурсы", 0.5, 0.9);
    EXPECT_EQ(server.totalRequests(), 0u);

    reports.clear();
    transfer(context, {}, "Пусто", 0, 1);
    EXPECT_EQ(progressReports(), (std::vector<std::pair<std::string, double>>{{"Пусто…", 0}}));
}

TEST_F(DownloadEngine, OneFailingDownloadEndsTheTransferWithItsMessageAndNoPartialFile) {
    std::vector<Download> downloads;
    for (int k = 0; k < 40; ++k) {
        std::string name = "object-" + std::to_string(k);
        downloads.push_back({served(kAssets, "/" + name, std::string(5000, static_cast<char>('a' + k % 26))),
                             "assets/objects/" + name, std::nullopt});
    }
    server.fail(kAssets, "/object-17", 500);

    EXPECT_EQ(
        [&] {
            try {
                transfer(context, downloads, "Загружаем ресурсы", 0, 1);
            } catch (const LauncherError& error) {
                return error.errorDescription;
            }
            return std::string("no error");
        }(),
        "Не удалось загрузить object-17. Проверьте сеть и повторите запуск.");
    EXPECT_FALSE(fs::exists(runtime / "assets/objects/object-17"));
    EXPECT_TRUE(hiddenFiles(runtime).empty());
    for (const auto& download : downloads) {
        if (fs::exists(runtime / download.path)) {
            EXPECT_TRUE(verifies(runtime / download.path, download.artifact));
        }
    }
}

// A transfer fetches its missing files in batches, many to one curl child. A file the batch did not
// bring ends exactly as a single download would: the same requests to its own address and to the
// mirror, the same message, nothing left behind.
TEST_F(DownloadEngine, ABatchFileThatFailsEndsAsASingleDownloadWould) {
    const std::string library = "/org/ow2/asm/asm/9.5/asm-9.5.jar";
    const std::string mojang = "/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar";
    const std::string content = "the bad file's real content";
    struct Case {
        std::string what;
        std::string host;
        std::string path;
        std::function<void(const std::string& host, const std::string& path)> serveBadFile;
        bool mirrorHasIt;
        bool transferSucceeds;
        size_t ownRequests;
        size_t mirrorRequests;
    };
    const std::uint64_t overCap = 90'000'001;
    const Case cases[] = {
        {"404 at a store the mirror covers", kLibraries, library,
         [&](auto& h, auto& p) { server.fail(h, p, 404); }, true, true, 1, 1},
        {"404 at the asset store", kAssets, "/ab/object",
         [&](auto& h, auto& p) { server.fail(h, p, 404); }, false, false, 2, 0},
        {"a stalled reply", kAssets, "/ab/stalled", [&](auto& h, auto& p) { server.stall(h, p); }, false, false,
         2, 0},
        {"a reply cut short", kAssets, "/ab/cut",
         [&](auto& h, auto& p) { server.drop(h, p, std::string(100'000, 'c')); }, false, false, 2, 0},
        {"the wrong digest, also at the mirror", kLibraries, library,
         [&](auto& h, auto& p) { server.serve(h, p, "not the content"); }, false, false, 2, 1},
        {"com.mojang, never taken from the mirror", kLibraries, mojang,
         [&](auto& h, auto& p) { server.fail(h, p, 404); }, true, false, 2, 0},
        {"larger than the size cap", kLibraries, library,
         [&](auto& h, auto& p) { server.serveZeros(h, p, overCap); }, false, false, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir caseDir;
        RuntimeContext caseContext{caseDir / "runtime", settings, {}};
        // Enough files that every batch holds several.
        std::vector<Download> downloads;
        for (int k = 0; k < 150; ++k) {
            std::string name = "object-" + std::to_string(k);
            downloads.push_back({served(kAssets, "/" + name, "content " + name), "assets/objects/" + name,
                                 std::nullopt});
        }
        c.serveBadFile(c.host, c.path);
        Artifact bad{server.url(c.host, c.path), sha1Hex(content), static_cast<std::int64_t>(content.size())};
        if (c.what == "larger than the size cap") bad = {bad.url, zerosSha1(overCap), static_cast<std::int64_t>(overCap)};
        std::string mirrorFile = mirrorPath(bad.sha1);
        if (c.mirrorHasIt)
            server.serve(kMirror, mirrorFile, content);
        else
            server.fail(kMirror, mirrorFile, 404);
        downloads.insert(downloads.begin() + 61, {bad, "libraries/bad/file.jar", std::nullopt});
        server.resetCounts();

        std::string outcome = "no error";
        try {
            transfer(caseContext, downloads, "Загружаем библиотеки", 0, 1);
        } catch (const LauncherError& error) {
            outcome = error.errorDescription;
        }
        EXPECT_EQ(outcome, c.transferSucceeds ? "no error" : downloadFailedMessage("file.jar"));
        EXPECT_EQ(server.requests(c.host, c.path), c.ownRequests);
        EXPECT_EQ(server.requests(kMirror, mirrorFile), c.mirrorRequests);
        EXPECT_EQ(fs::exists(caseDir / "runtime/libraries/bad/file.jar"), c.transferSucceeds);
        for (const auto& download : downloads) {
            if (fs::exists(caseContext.runtime / download.path)) {
                EXPECT_TRUE(verifies(caseContext.runtime / download.path, download.artifact)) << download.path;
            }
        }
        EXPECT_TRUE(hiddenFiles(caseContext.runtime).empty());
    }
}

TEST_F(DownloadEngine, ABatchesConfigurationHoldsOnlyAddressesAndOutputsAndIsPrivate) {
    // The stalled file holds its batch's curl child while the configuration is looked at.
    std::vector<Download> downloads;
    server.stall(kAssets, "/stalled");
    downloads.push_back({{server.url(kAssets, "/stalled"), sha1Hex("x"), 1}, "assets/objects/stalled", std::nullopt});
    for (int k = 0; k < 3; ++k) {
        std::string name = "object-" + std::to_string(k);
        downloads.push_back({served(kAssets, "/" + name, "content " + name), "assets/objects/" + name, std::nullopt});
    }
    std::thread running([&] {
        try {
            transfer(context, downloads, "Загружаем ресурсы", 0, 1);
        } catch (const LauncherError&) {
        }
    });
    std::vector<std::string> seen;
    for (auto until = std::chrono::steady_clock::now() + 10s; seen.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms)) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime, error)) {
            if (!entry.is_regular_file() || !entry.path().filename().string().starts_with(".")) continue;
            EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                seen.push_back(line);
        }
    }
    running.join();
    ASSERT_FALSE(seen.empty());
    for (const auto& line : seen)
        EXPECT_TRUE(line.starts_with("url = \"https://") || line.starts_with("output = \"")) << line;
    EXPECT_TRUE(hiddenFiles(runtime).empty());
}
