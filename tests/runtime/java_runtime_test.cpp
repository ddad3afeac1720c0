#include "runtime/java_runtime.h"
#include "platform/files.h"

#include "platform/process_runner.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "support/fixtures.h"
#include "support/https_server.h"
#include "support/error_text.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>

using namespace kavrel;
using kavrel::test::JavaArchiveShape;
using kavrel::test::TempDir;
using kavrel::test::writeFile;

namespace {

constexpr const char* kTemurinHost = "temurin.localhost";
constexpr const char* kMirrorHost = "kavrel.localhost";
// The archive's path on the Temurin host, as the server sees it (percent-decoded).
const std::string kArchivePath = "/adoptium/temurin17-binaries/releases/download/jdk-17.0.21.1+2/"
                                 "OpenJDK17U-jre_x64_mac_hotspot_17.0.21.1_2.tar.gz";

using test::launcherError;

// A Java home whose bin/java runs this machine's Java.
void makeJavaHome(const fs::path& home, fs::perms mode = fs::perms(0755)) {
    writeFile(home / "bin/java", "#!/bin/sh\nexec '" + test::hostJava().string() + "' \"$@\"\n");
    fs::permissions(home / "bin/java", mode);
}

class FindJava : public testing::Test {
  protected:
    TempDir home;
    test::HttpsServer server;
    fs::path runtime = home / "Runtime/minecraft-1.20.1";
    fs::path privateJava = runtime / "Java-x64/Contents/Home/bin/java";
    Settings settings;
    std::mutex progressLock;
    std::vector<std::pair<std::string, double>> progress;

    void SetUp() override {
        fs::create_directories(runtime);
        settings.temurinArchive = server.url(kTemurinHost, "/adoptium/temurin17-binaries/");
        settings.serviceOrigin = server.origin(kMirrorHost);
        settings.javaLocator = (home / "no-locator").string();
    }

    fs::path find() {
        RuntimeContext context{runtime, settings, [this](const std::string& message, double fraction) {
                                   std::lock_guard guard(progressLock);
                                   progress.emplace_back(message, fraction);
                               }};
        return findJava(context);
    }

    // A locator that answers "-v 17" with `output` and exits with `status`.
    void locator(const std::string& output, int status = 0) {
        fs::path script = home / "java_home";
        writeFile(script, "#!/bin/sh\n[ \"$1\" = -v ] && [ \"$2\" = 17 ] || exit 2\nprintf '%s' '" + output +
                              "'\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms(0755));
        settings.javaLocator = script.string();
    }

    // Serves an archive of `shape` at the Temurin address; its digest becomes the expected one.
    fs::path serveArchive(JavaArchiveShape shape) {
        fs::path archive = test::makeJavaArchive(home.path(), shape, "served.tar.gz");
        server.serveFile(kTemurinHost, kArchivePath, archive);
        settings.javaArchiveSha256 = digest(archive);
        return archive;
    }
    std::string mirrorPath() const { return "/kavrelgames/runtime-v1/" + settings.javaArchiveSha256; }

    // What the runtime folder holds: a staging folder never outlives a call.
    std::vector<std::string> runtimeEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(runtime))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FindJava, PrefersTheInstalledJavaTheLocatorNames) {
    fs::path installed = home / "JavaVirtualMachines/temurin-17.jdk/Contents/Home";
    makeJavaHome(installed);
    locator(installed.string() + "\n");

    EXPECT_EQ(find(), installed / "bin/java");
    EXPECT_EQ(server.totalRequests(), 0u);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(runtimeEntries().empty());
}

TEST_F(FindJava, FallsThroughToAnExecutablePrivateRuntime) {
    makeJavaHome(runtime / "Java-x64/Contents/Home");
    fs::path notJava = home / "NotJava/Contents/Home";
    fs::create_directories(notJava / "bin");
    makeJavaHome(home / "Stopped/Contents/Home", fs::perms(0644));
    fs::path installed = home / "Installed/Contents/Home";
    makeJavaHome(installed);

    struct Case {
        const char* name;
        std::optional<std::string> output; // nothing: no locator at all
        int status;
    };
    const Case cases[] = {
        {"missing locator", std::nullopt, 0},
        {"folder without bin/java", notJava.string() + "\n", 0},
        {"java not executable", (home / "Stopped/Contents/Home").string(), 0},
        {"only white space", " \n\t\n", 0},
        {"failing locator", installed.string() + "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.output)
            locator(*c.output, c.status);
        else
            settings.javaLocator = (home / "no-locator").string();
        EXPECT_EQ(find(), privateJava);
    }
    EXPECT_EQ(server.totalRequests(), 0u);
    EXPECT_TRUE(progress.empty());
}

TEST_F(FindJava, DownloadsAndInstallsThePrivateRuntime) {
    serveArchive(JavaArchiveShape::runnable);

    EXPECT_EQ(find(), privateJava);
    EXPECT_NE(run(privateJava.string(), {"--version"}).find(" 17"), std::string::npos);
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, double>>{{kDownloadingJava, 0.82}}));
    EXPECT_EQ(server.requests(kTemurinHost, kArchivePath), 1u);
    EXPECT_EQ(server.totalRequests(), 1u);
    EXPECT_EQ(runtimeEntries(), std::vector<std::string>{"Java-x64"});

    // From now on the private runtime is used without any request.
    server.resetCounts();
    EXPECT_EQ(find(), privateJava);
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(FindJava, ReplacesAPrivateRuntimeWhoseJavaIsNotExecutable) {
    makeJavaHome(runtime / "Java-x64/Contents/Home", fs::perms(0644));
    writeFile(runtime / "Java-x64/Contents/Home/lib/left-over", "from the earlier runtime");
    serveArchive(JavaArchiveShape::runnable);

    EXPECT_EQ(find(), privateJava);
    EXPECT_FALSE(fs::exists(runtime / "Java-x64/Contents/Home/lib/left-over"));
    EXPECT_EQ(readFileOrThrow(runtime / "Java-x64/Contents/Home/release"), test::kJavaArchiveRelease);
    EXPECT_NE(run(privateJava.string(), {"--version"}).find(" 17"), std::string::npos);
    EXPECT_EQ(runtimeEntries(), std::vector<std::string>{"Java-x64"});
}

TEST_F(FindJava, AnArchiveWithTheWrongDigestIsTriedAtTheMirrorAndAgain) {
    makeJavaHome(runtime / "Java-x64/Contents/Home", fs::perms(0644));
    fs::path good = serveArchive(JavaArchiveShape::runnable);
    // The store and the mirror both serve something else than the published archive.
    fs::path other = test::makeJavaArchive(home.path(), JavaArchiveShape::withoutJava, "other.tar.gz");
    server.serveFile(kTemurinHost, kArchivePath, other);
    server.serveFile(kMirrorHost, mirrorPath(), other);

    EXPECT_EQ(launcherError([&] { find(); }), kJavaDownloadFailed);
    EXPECT_EQ(server.requestLog(),
              (std::vector<std::string>{std::string(kTemurinHost) + " " + kArchivePath,
                                        std::string(kMirrorHost) + " " + mirrorPath(),
                                        std::string(kTemurinHost) + " " + kArchivePath}));
    // The earlier runtime is left as it was, and nothing of the attempt remains.
    EXPECT_EQ(runtimeEntries(), std::vector<std::string>{"Java-x64"});
    EXPECT_TRUE(fs::exists(privateJava));
    EXPECT_FALSE(fs::exists(runtime / "Java-x64/Contents/Home/release"));

    // The mirror's copy is taken when it is the published one.
    server.resetCounts();
    server.serveFile(kMirrorHost, mirrorPath(), good);
    EXPECT_EQ(find(), privateJava);
    EXPECT_EQ(server.requests(kTemurinHost, kArchivePath), 1u);
    EXPECT_EQ(server.requests(kMirrorHost, mirrorPath()), 1u);
}

TEST_F(FindJava, AnArchiveThatHoldsNoRunnableJavaIsRefused) {
    const std::pair<JavaArchiveShape, const char*> shapes[] = {
        {JavaArchiveShape::notExecutable, "java not executable"},
        {JavaArchiveShape::withoutJava, "no java"},
    };
    for (const auto& [shape, name] : shapes) {
        SCOPED_TRACE(name);
        serveArchive(shape);
        EXPECT_EQ(launcherError([&] { find(); }), kJavaNotInArchive);
        EXPECT_TRUE(runtimeEntries().empty());
    }

    // A file that is no archive at all fails in tar.
    writeFile(home / "garbage.tar.gz", "not a tar archive");
    server.serveFile(kTemurinHost, kArchivePath, home / "garbage.tar.gz");
    settings.javaArchiveSha256 = digest(home / "garbage.tar.gz");
    EXPECT_EQ(launcherError([&] { find(); }), kToolFailed);
    EXPECT_TRUE(runtimeEntries().empty());
}

TEST_F(FindJava, WithoutAPublishedDigestNothingIsDownloaded) {
    serveArchive(JavaArchiveShape::runnable);
    for (const char* digestSetting :
         {"", "5B92BA9954CA63470E896CB50ACD17C94DC95D03208803617D04DC53EA2C845B"}) {
        settings.javaArchiveSha256 = digestSetting;
        EXPECT_EQ(launcherError([&] { find(); }), kJavaDownloadFailed);
    }
    EXPECT_EQ(server.totalRequests(), 0u);
    EXPECT_TRUE(runtimeEntries().empty());
}

TEST(JavaArchiveAddress, FollowsTheReleaseArchivePrefix) {
    Settings settings;
    EXPECT_EQ(javaArchiveUrl(settings),
              "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.21.1%2B2/"
              "OpenJDK17U-jre_x64_mac_hotspot_17.0.21.1_2.tar.gz");
    EXPECT_TRUE(isLowerHex(settings.javaArchiveSha256, 64));
}

} // namespace
