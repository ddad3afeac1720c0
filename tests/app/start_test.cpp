#include "app/launcher.h"
#include "platform/files.h"
#include "core/errors.h"
#include "support/fake_host.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kavrel;

namespace {

constexpr const char* kToken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCde";

struct StartFixture : testing::Test {
    test::TempDir home;
    test::FakeHost host;
    fs::path resources = home / "resources";
    std::unique_ptr<Launcher> launcher;

    void SetUp() override {
        launcher = std::make_unique<Launcher>(home.path(), resources, host, Settings{});
        launcher->applicationDidFinishLaunching();
    }
    fs::path storage() const { return home / "Library/Application Support/Kavrel Games"; }
    void signIn() {
        fs::create_directories(storage() / "Auth");
        ::chmod((storage() / "Auth").c_str(), 0700);
        atomicWrite(storage() / "Auth/social.session", kToken, fs::perms(0600));
    }
    void releaseOf(std::uint64_t archiveBytes) {
        std::string sha(64, 'a');
        Json file = {{"name", "x.zip"}, {"bytes", archiveBytes}, {"sha256", sha}};
        test::writeFile(resources / "Runtime/pack.json",
                        Json{{"archive", file}, {"patch", file}, {"baseJar", "main.jar"}, {"baseSHA256", sha},
                             {"releaseSHA256", sha}, {"prefixBytes", 0}}
                            .dump());
    }
    void play(const std::string& id = "belqar") {
        launcher->didReceiveScriptMessage(Json{{"action", "play"}, {"id", id}, {"nick", "Player_01"}}, true);
    }
    // Runs the main queue until the start has finished one way or the other.
    void settle() {
        ASSERT_TRUE(host.loop.runUntil([&] { return !launcher->isBusy() && !launcher->worker().active(); },
                                       std::chrono::seconds(30)));
        host.loop.drain();
    }
};

} // namespace

TEST_F(StartFixture, ASecondStartIsRefusedWithoutTouchingBusy) {
    signIn();
    launcher->setBusy(true);
    play();
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0], Json::parse(R"({"kind":"error","message":"Эта сборка уже запускается или работает."})"));
    EXPECT_EQ(host.events[1]["kind"], "state");
    EXPECT_TRUE(launcher->isBusy());

    launcher->setBusy(false);
    launcher->add("dravik", std::make_shared<GameProcess>(1));
    play("dravik");
    EXPECT_EQ(host.eventsOf("error").size(), 2u);
    launcher->find("dravik")->markEnded(); // ended: no longer blocks that pack
    releaseOf(1);
    play("dravik");
    EXPECT_TRUE(launcher->isBusy()) << "the start goes on";
    settle();
}

TEST_F(StartFixture, WithoutASessionTheStartAsksForSignIn) {
    play();
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], Json::parse(R"({"kind":"signin-required"})"));
    EXPECT_FALSE(launcher->isBusy());
}

TEST_F(StartFixture, NotEnoughRoomStopsTheStart) {
    signIn();
    releaseOf(std::uint64_t(1) << 62); // far more than any disk
    play();
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0]["message"], "Проверь свободное место и оперативную память в центре Kavrel.");
    EXPECT_EQ(host.events[1]["kind"], "state");
    EXPECT_FALSE(launcher->isBusy());
}

TEST_F(StartFixture, PreflightNeedsTwiceTheArchivePlusTwoGiBUntilInstalled) {
    releaseOf(5 * 1'073'741'824ull);
    Json check = launcher->gameStart().preflight();
    EXPECT_EQ(check["need"], 12 * 1'073'741'824ull);
    EXPECT_EQ(check["installed"], false);
    EXPECT_EQ(check["running"], false);
    EXPECT_GT(check["free"].get<std::uint64_t>(), 0u);
    EXPECT_GT(check["ram"].get<std::uint64_t>(), 0u);
    test::writeFile(storage() / "Instances/kavrelgames-belqar/mmc-pack.json", "{}");
    check = launcher->gameStart().preflight();
    EXPECT_EQ(check["need"], 1'073'741'824ull);
    EXPECT_EQ(check["installed"], true);
}

TEST_F(StartFixture, ALibraryOnADetachedDiskFailsTheCheckButNotTheStart) {
    // A volume that is not attached: nothing can be created there (its parent is a plain file).
    test::writeFile(home / "Volumes/Disk", "");
    test::writeFile(storage() / "library-location", (home / "Volumes/Disk/Kavrel Games Library").string());
    try {
        launcher->gameStart().preflight();
        FAIL() << "expected the detached-disk error";
    } catch (const LauncherError& error) {
        EXPECT_EQ(error.errorDescription, "Подключи диск с игрой.");
    }
    signIn();
    play();
    EXPECT_TRUE(launcher->isBusy()) << "the start goes on";
    host.loop.drain();
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events[0], Json::parse(R"({"kind":"progress","message":"Готовим сборку…","fraction":0.04})"));
    settle();
    // The pack steps then fail (no release manifest here) and the failure is reported as usual.
    ASSERT_EQ(host.eventsOf("error").size(), 1u);
    EXPECT_EQ(host.events.back()["kind"], "state");
}
