#include "platform/selfupdate/self_update_framework.h"

#include "core/async.h"
#include "platform/files.h"
#include "platform/selfupdate/appcast.h"
#include "platform/selfupdate/update_signature.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

const char* const kHost = "updates.kavrel.localhost";

// An install folder as the tarball makes it: the program (here a script that records its start),
// "Info.json" and a resource file.
void makeInstall(const fs::path& folder, const std::string& version, const fs::path& marker) {
    test::writeFile(folder / "kavrel-launcher", "#!/bin/sh\necho " + version + " >> '" + marker.string() + "'\n");
    fs::permissions(folder / "kavrel-launcher", fs::perms(0755));
    test::writeFile(folder / "Info.json",
                    R"({"CFBundleShortVersionString":")" + version + R"(","CFBundleVersion":")" + version + R"("})");
    test::writeFile(folder / "resources/Web/index.html", "<p>" + version + "</p>");
}

struct Recorder : UpdaterDelegate {
    std::vector<std::string> calls;
    std::optional<UpdateError> error;
    std::function<void()> immediateInstall;
    std::function<void()> continueInstall;
    bool postpone = false;
    void didFindValidUpdate(const UpdateItem& item) override { calls.push_back("found " + item.displayVersionString); }
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> install) override {
        calls.push_back("pending " + item.displayVersionString);
        immediateInstall = std::move(install);
        return true;
    }
    bool shouldPostponeRelaunchForUpdate(const UpdateItem&, std::function<void()> proceed) override {
        calls.push_back("relaunch?");
        if (postpone) continueInstall = std::move(proceed);
        return postpone;
    }
    void didAbortWithError(const UpdateError& failure) override {
        calls.push_back("error " + std::to_string(failure.code));
        error = failure;
    }
    bool settled() const { return error || immediateInstall; }
};

struct FrameworkFixture : testing::Test {
    test::TempDir root;
    test::HttpsServer server;
    RunLoop main;
    UpdateSigningKey key = generateUpdateSigningKey();
    fs::path install = root / "Apps/kavrel-games";
    fs::path marker = root / "started.txt";
    fs::path archive = root / "kavrel-games-200.tar.gz";
    Recorder delegate;
    int terminations = 0;
    InstallLocation location = InstallLocation::usable;
    std::unique_ptr<SelfUpdateFramework> framework;
    std::unique_ptr<UpdaterController> controller;

    void SetUp() override {
        makeInstall(install, "100", marker);
        makeInstall(root / "build/kavrel-games", "200", marker);
        ASSERT_EQ(std::system(("/usr/bin/tar -czf '" + archive.string() + "' -C '" + (root / "build").string() +
                               "' kavrel-games")
                                  .c_str()),
                  0);
    }

    UpdateItem item() const {
        return {"200", "2.0.0", server.url(kHost, "/kavrel-games-200.tar.gz"), fs::file_size(archive),
                signUpdate(key.privateKeyBase64, archive)};
    }
    void publish(const UpdateItem& update) {
        server.serve(kHost, "/appcast.xml", appcastXml("Kavrel Games", {appcastItemXml(update)}));
        server.serveFile(kHost, "/kavrel-games-200.tar.gz", archive);
    }
    SelfUpdateOptions options() {
        SelfUpdateOptions result;
        result.info = readApplicationInfo(install);
        result.info.feedUrl = server.url(kHost, "/appcast.xml");
        result.info.publicEdKey = key.publicKeyBase64;
        result.installFolder = install;
        result.dataFolder = root / "data/Updates";
        result.caBundle = test::HttpsServer::caFile().string();
        result.terminate = [this] { ++terminations; };
        result.location = [this](const fs::path&) { return location; };
        return result;
    }
    Updater& start(bool downloads = true) {
        framework = std::make_unique<SelfUpdateFramework>(main, options());
        controller = framework->makeStandardUpdaterController(true, delegate);
        Updater& updater = *controller->updater();
        updater.setAutomaticallyDownloadsUpdates(downloads);
        return updater;
    }
    void checkAndSettle(Updater& updater) {
        updater.checkForUpdatesInBackground();
        ASSERT_TRUE(main.runUntil([this] { return delegate.settled(); }, 30s));
    }
    std::string installedVersion() const { return readApplicationInfo(install).version; }
    // Nothing of a download or an unpacked copy stays beside the install folder.
    size_t entriesBesideInstall() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(install.parent_path()), fs::directory_iterator()));
    }
    bool waitForMarker(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (readFile(marker).value_or("") == text) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

} // namespace

TEST_F(FrameworkFixture, AGoodUpdateWaitsVerifiedThenSwapsInAndRelaunchesTheNewProgram) {
    publish(item());
    Updater& updater = start();
    checkAndSettle(updater);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"found 2.0.0", "pending 2.0.0"}));
    EXPECT_EQ(installedVersion(), "100") << "nothing is touched before the install";
    EXPECT_EQ(entriesBesideInstall(), 2u) << "the install folder and its staged successor";

    // The relaunch is postponed (a game runs) until the delegate lets it go.
    delegate.postpone = true;
    delegate.immediateInstall();
    EXPECT_EQ(installedVersion(), "100");
    ASSERT_TRUE(delegate.continueInstall);
    delegate.continueInstall();
    EXPECT_EQ(installedVersion(), "200");
    EXPECT_EQ(readFile(install / "resources/Web/index.html"), "<p>200</p>");
    EXPECT_EQ(entriesBesideInstall(), 1u) << "the old installation is gone";
    EXPECT_TRUE(waitForMarker("200\n")) << "the new program was started";
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(delegate.error);
}

TEST_F(FrameworkFixture, AnUpdateWaitingAtQuitIsSwappedInWithoutARelaunch) {
    publish(item());
    Updater& updater = start();
    checkAndSettle(updater);
    ASSERT_TRUE(delegate.immediateInstall);
    framework->applicationWillTerminate();
    EXPECT_EQ(installedVersion(), "200");
    EXPECT_EQ(entriesBesideInstall(), 1u);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(terminations, 0);
}

TEST_F(FrameworkFixture, ArchivesThatDoNotMatchTheFeedNeverReachTheInstall) {
    struct Case {
        const char* name;
        std::function<void(UpdateItem&)> spoil;
        long code;
    };
    const std::vector<Case> cases = {
        {"signed by another key",
         [this](UpdateItem& u) { u.edSignature = signUpdate(generateUpdateSigningKey().privateKeyBase64, archive); }, 3001},
        {"longer than the feed says", [](UpdateItem& u) { u.length -= 10; }, 2001},
        {"shorter than the feed says", [](UpdateItem& u) { u.length += 10; }, 3002},
    };
    for (const Case& c : cases) {
        delegate = {};
        UpdateItem update = item();
        c.spoil(update);
        publish(update);
        Updater& updater = start();
        checkAndSettle(updater);
        ASSERT_TRUE(delegate.error) << c.name;
        EXPECT_EQ(delegate.error->code, c.code) << c.name << ": " << delegate.error->description;
        EXPECT_EQ(delegate.error->domain, kUpdateErrorDomain);
        EXPECT_EQ(installedVersion(), "100") << c.name;
        EXPECT_EQ(entriesBesideInstall(), 1u) << c.name;
        EXPECT_FALSE(delegate.immediateInstall) << c.name;
        // A rejected archive is not kept to be resumed.
        for (auto& entry : fs::directory_iterator(root / "data/Updates"))
            EXPECT_NE(entry.path().extension(), ".partial") << c.name << ": " << entry.path();
    }
}

TEST_F(FrameworkFixture, NoNewerVersionIsNoUpdate) {
    UpdateItem same = item();
    same.versionString = "100";
    publish(same);
    Updater& updater = start();
    checkAndSettle(updater);
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->code, 1001);
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"error 1001"});
    EXPECT_EQ(server.requests(kHost, "/kavrel-games-200.tar.gz"), 0u);
}

TEST_F(FrameworkFixture, AnInstallFolderThatCannotBeReplacedIsReportedBeforeTheDownload) {
    publish(item());
    location = InstallLocation::parentReadOnly;
    Updater& updater = start();
    checkAndSettle(updater);
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->code, 4012);
    EXPECT_EQ(server.requests(kHost, "/kavrel-games-200.tar.gz"), 0u);
}

TEST_F(FrameworkFixture, ACancelledDownloadIsKeptAndResumedByTheNextCheck) {
    UpdateItem update = item();
    publish(update);
    test::Route slow;
    slow.file = archive;
    slow.bytesPerSecond = update.length / 4 + 1;
    server.route(kHost, "/kavrel-games-200.tar.gz", slow);
    Updater& updater = start();
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(main.runUntil([this] { return !delegate.calls.empty(); }, 30s));
    std::this_thread::sleep_for(1500ms);
    framework->cancel();
    ASSERT_TRUE(main.runUntil([this] { return delegate.settled(); }, 30s));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->code, 4007);
    EXPECT_TRUE(updater.canCheckForUpdates());

    server.serveFile(kHost, "/kavrel-games-200.tar.gz", archive);
    delegate = {};
    checkAndSettle(updater);
    EXPECT_FALSE(delegate.error) << delegate.error->description;
    EXPECT_TRUE(delegate.immediateInstall);
    auto requests = server.received(kHost, "/kavrel-games-200.tar.gz");
    ASSERT_EQ(requests.size(), 2u);
    auto range = requests[1].header("Range");
    ASSERT_TRUE(range);
    EXPECT_NE(*range, "bytes=0-") << "the second request continues the kept bytes";
}

TEST_F(FrameworkFixture, TheSwitchesArePersistedAndAFoundUpdateIsOnlyOfferedWithoutDownloads) {
    publish(item());
    Updater& updater = start(false);
    updater.setAutomaticallyChecksForUpdates(true);
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(main.runUntil([&] { return !delegate.calls.empty() && updater.canCheckForUpdates(); }, 30s));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"found 2.0.0"});
    EXPECT_EQ(server.requests(kHost, "/kavrel-games-200.tar.gz"), 0u);

    controller.reset();
    Updater& again = start(false);
    EXPECT_TRUE(again.automaticallyChecksForUpdates());
    EXPECT_FALSE(again.automaticallyDownloadsUpdates());
}

TEST(InstallLocationCheck, AFolderTheUserCannotWriteIsNotUsable) {
    test::TempDir root;
    fs::path install = root / "locked/kavrel-games";
    fs::create_directories(install);
    EXPECT_EQ(installLocation(install), InstallLocation::usable);
    fs::permissions(root / "locked", fs::perms(0755));
    if (::geteuid() != 0) {
        fs::permissions(root / "locked", fs::perms(0555));
        EXPECT_EQ(installLocation(install), InstallLocation::parentReadOnly);
        fs::permissions(root / "locked", fs::perms(0755));
        return;
    }
    // Root writes everywhere: ask as an ordinary user, the way an installed package is run.
    fs::permissions(root.path(), fs::perms(0755));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(installLocation(install) == InstallLocation::parentReadOnly ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(installLocation(root / "missing/kavrel-games"), InstallLocation::unknown);
}
