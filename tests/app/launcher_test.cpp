#include "app/launcher.h"
#include "platform/files.h"
#include "core/errors.h"
#include "support/fake_host.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace kavrel;

namespace {

struct LauncherFixture : testing::Test {
    test::TempDir home;
    test::FakeHost host;
    fs::path resources = home / "resources";
    std::unique_ptr<Launcher> launcher;

    void SetUp() override { start(); }

    void start() {
        launcher = std::make_unique<Launcher>(home.path(), resources, host, Settings{});
        launcher->applicationDidFinishLaunching();
    }
    void send(const std::string& json) {
        launcher->didReceiveScriptMessage(Json::parse(json), true);
        host.loop.drain();
    }
    fs::path storage() const { return home / "Library/Application Support/Kavrel Games"; }
    void install(const std::string& id) { test::writeFile(storage() / "Instances" / ("kavrelgames-" + id) / "mmc-pack.json", "{}"); }
};

} // namespace

TEST_F(LauncherFixture, StartUpCreatesTheDataFolderAndTheWindow) {
    EXPECT_TRUE(fs::is_directory(storage()));
    ASSERT_TRUE(host.window);
    EXPECT_EQ(host.window->title, "Kavrel Games");
    EXPECT_EQ(host.window->size.width, 1280);
    EXPECT_EQ(host.window->size.height, 800);
    EXPECT_EQ(host.window->minimumSize.width, 840);
    EXPECT_EQ(host.window->minimumSize.height, 560);
    EXPECT_EQ(host.window->page, resources / "Web/index.html");
    EXPECT_EQ(host.window->readableFolder, resources / "Web");
    EXPECT_EQ(host.timers, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(4000)});
    EXPECT_TRUE(host.events.empty()) << "nothing is sent before the page is ready";
}

TEST_F(LauncherFixture, TheWindowFitsASmallWorkArea) {
    host.screen = ScreenSize{1024, 700};
    start();
    EXPECT_EQ(host.window->size.width, 1024);
    EXPECT_EQ(host.window->size.height, 700);
    host.screen = std::nullopt;
    start();
    EXPECT_EQ(host.window->size.width, 1280);
    EXPECT_EQ(host.window->size.height, 800);
}

TEST_F(LauncherFixture, TheBackgroundPollRunsOnlyWhileTheWindowIsHidden) {
    ASSERT_EQ(host.timerJobs.size(), 1u);
    host.timerJobs[0]();
    EXPECT_TRUE(host.eventsOf("community-background-poll").empty());
    host.hidden = true;
    host.timerJobs[0]();
    host.timerJobs[0]();
    EXPECT_EQ(host.eventsOf("community-background-poll").size(), 2u);
}

TEST_F(LauncherFixture, SelfUpdateChangesReachThePageOnlyAfterReady) {
    ASSERT_TRUE(launcher->updates().onChange);
    launcher->updates().onChange();
    EXPECT_TRUE(host.eventsOf("launcher-update").empty());
    send(R"({"action":"ready"})");
    launcher->updates().onChange();
    auto updates = host.eventsOf("launcher-update");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["updates"]["phase"], "idle");
}

TEST_F(LauncherFixture, ReadyAnswersWithTheFullState) {
    // The resources' folder is the install folder, whose information file names the version.
    test::writeFile(home / "Info.json", R"({"CFBundleShortVersionString":"2.3.4","CFBundleVersion":"234"})");
    start();
    install("pelk-m");
    test::writeFile(storage() / "profile.json", R"({"nick":"Steve","resolution":"auto"})");
    test::writeFile(storage() / "server-activity.properties", "moscow=120\nasia=5\n");
    send(R"({"action":"ready"})");
    EXPECT_TRUE(launcher->pageReady());
    ASSERT_EQ(host.events.size(), 1u);
    const Json& state = host.events[0];
    EXPECT_EQ(state["kind"], "state");
    EXPECT_EQ(state["profile"], Json::parse(R"({"nick":"Steve","resolution":"auto"})"));
    EXPECT_EQ(state["packs"], Json::parse(R"([
        {"id":"belqar","name":"Belqar","running":false,"installed":false},
        {"id":"pelk-m","name":"PELK M","running":false,"installed":true},
        {"id":"dravik","name":"Dravik","running":false,"installed":false}])"));
    EXPECT_EQ(state["serverSeconds"], Json::parse(R"({"Orvanta · Москва":120,"Orvanta · Азия":5})"));
    EXPECT_EQ(state["updates"], Json::parse(R"({"version":"2.3.4","configured":false,
        "ready":false,"automatic":false,"downloads":false,"phase":"idle","available":"","blocked":false})"));
    EXPECT_EQ(state["busy"], false);
    // A page reloaded during an install learns that the launcher is still busy.
    launcher->setBusy(true);
    EXPECT_EQ(launcher->stateEvent()["busy"], true);
}

TEST_F(LauncherFixture, AProfileThatIsNoObjectIsSentAsAnEmptyOne) {
    for (const char* text : {"[1,2]", "not json", "\"text\"", ""}) {
        test::writeFile(storage() / "profile.json", text);
        EXPECT_EQ(launcher->stateEvent()["profile"], Json::object()) << text;
    }
}

TEST_F(LauncherFixture, RunningFollowsTheProcessNotTheTableEntry) {
    auto game = std::make_shared<GameProcess>(12345);
    launcher->add("dravik", game);
    EXPECT_EQ(launcher->stateEvent()["packs"][2]["running"], true);
    EXPECT_TRUE(launcher->stateEvent()["updates"]["blocked"]);
    game->markEnded(); // ended, entry not removed yet
    EXPECT_EQ(launcher->stateEvent()["packs"][2]["running"], false);
}

TEST_F(LauncherFixture, LibraryMovedToAnotherFolderIsWhereInstalledIsLooked) {
    fs::path moved = home / "Disk/Kavrel Games Library";
    test::writeFile(moved / "kavrelgames-belqar/mmc-pack.json", "{}");
    test::writeFile(storage() / "library-location", moved.string());
    EXPECT_EQ(launcher->locations().instances(), moved);
    EXPECT_EQ(launcher->stateEvent()["packs"][0]["installed"], true);
}

TEST_F(LauncherFixture, ReportClearsBusyAndFollowsWithState) {
    launcher->setBusy(true);
    launcher->report(std::make_exception_ptr(LauncherError("Проверь свободное место и оперативную память в центре Kavrel.")));
    EXPECT_FALSE(launcher->isBusy());
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0], Json::parse(R"({"kind":"error","message":"Проверь свободное место и оперативную память в центре Kavrel."})"));
    EXPECT_EQ(host.events[1]["kind"], "state");
    // Any other error shows its own text.
    launcher->report(std::make_exception_ptr(std::runtime_error("No such file or directory")));
    EXPECT_EQ(host.events[2]["message"], "No such file or directory");
}

TEST_F(LauncherFixture, ProgressEventsArePostedFromAnyThreadInOrder) {
    std::thread([&] {
        launcher->progress("Готовим сборку…", 0.04);
        launcher->downloadProgress(50, 200, 1.5e6, "Orvanta");
        launcher->downloadProgress(200, 200, 0, "Dravik");
    }).join();
    EXPECT_TRUE(host.events.empty()) << "events are sent on the main queue only";
    host.loop.drain();
    ASSERT_EQ(host.events.size(), 3u);
    EXPECT_EQ(host.events[0], Json::parse(R"({"kind":"progress","message":"Готовим сборку…","fraction":0.04})"));
    EXPECT_EQ(host.events[1], Json::parse(R"({"kind":"progress","message":"Скачиваем сборку Orvanta…",
        "fraction":0.25,"received":50,"total":200,"speed":1500000.0})"));
    EXPECT_EQ(host.events[2]["message"], "Скачиваем сборку Dravik…");
    EXPECT_EQ(host.events[2]["fraction"], 1.0);
}

TEST_F(LauncherFixture, HugeByteCountsStayUnsigned) {
    launcher->downloadProgress(UINT64_MAX, UINT64_MAX, 0, "Orvanta");
    host.loop.drain();
    EXPECT_EQ(host.events[0]["received"].get<std::uint64_t>(), UINT64_MAX);
}

TEST_F(LauncherFixture, QuittingIsRefusedWhileBusy) {
    launcher->setBusy(true);
    send(R"({"action":"close"})");
    EXPECT_EQ(host.terminated, 0);
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].message, "Установка ещё идёт");
    EXPECT_EQ(host.alerts[0].informative, "Когда установка завершится, окно можно будет закрыть.");
    launcher->setBusy(false);
    send(R"({"action":"close"})");
    EXPECT_EQ(host.terminated, 1);
}

TEST_F(LauncherFixture, UpdateCheckWhileAGameRunsAnswersBusy) {
    send(R"({"action":"update-check"})");
    EXPECT_TRUE(host.eventsOf("update-busy").empty());
    launcher->add("belqar", std::make_shared<GameProcess>(1));
    send(R"({"action":"update-check"})");
    launcher->remove("belqar");
    launcher->setBusy(true);
    send(R"({"action":"update-check"})");
    EXPECT_EQ(host.eventsOf("update-busy").size(), 2u);
}

TEST_F(LauncherFixture, WindowAndDesktopRows) {
    send(R"({"action":"minimize"})");
    send(R"({"action":"zoom"})");
    send(R"({"action":"sound"})");
    send(R"({"action":"art-credits"})");
    send(R"({"action":"modrinth","project":""})");
    send(R"({"action":"modrinth","project":"AANobbMI"})");
    send(R"({"action":"modrinth","project":"abcd"})");
    send(R"({"action":"update-control","visible":true})");
    send(R"({"action":"update-location"})");
    EXPECT_EQ(host.minimized, 1);
    EXPECT_EQ(host.zoomed, 1);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.openedPaths, std::vector<fs::path>{resources / "Web/art/ATTRIBUTION.txt"});
    EXPECT_EQ(host.openedUrls, (std::vector<std::string>{"https://modrinth.com/mods", "https://modrinth.com/mod/AANobbMI"}));
    EXPECT_EQ(host.updateControlVisible, true);
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].message, "Как включить автообновление");
    EXPECT_EQ(host.alerts[0].style, AlertStyle::sheet);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(LauncherFixture, CopyTextPutsTheTextOnTheClipboardAndAnswers) {
    send(R"({"action":"copy-text","text":"Игрок_01"})");
    EXPECT_EQ(host.clipboard, std::vector<std::string>{"Игрок_01"});
    EXPECT_EQ(host.eventsOf("copied").size(), 1u);
}

TEST_F(LauncherFixture, MessagesFromAnotherPageOrFrameAreIgnored) {
    host.pageUrl = "file:///elsewhere/index.html";
    send(R"({"action":"modrinth","project":""})");
    EXPECT_TRUE(host.openedUrls.empty());
    launcher->didReceiveScriptMessage(Json::parse(R"({"action":"ready"})"), false);
    EXPECT_FALSE(launcher->pageReady());
}

TEST_F(LauncherFixture, PackExportWritesTheExactBytes) {
    std::string json = "{\"format\":\"KV-Play-2\",  \"name\":\"Сборка\"}";
    host.saveAnswer = home / "export.json";
    send(R"({"action":"pack-export","json":)" + Json(json).dump() + "}");
    ASSERT_EQ(host.savePanels.size(), 1u);
    EXPECT_EQ(host.savePanels[0].proposedName, "Kavrel Games.json");
    EXPECT_EQ(readFile(home / "export.json"), json);

    host.saveAnswer = home / "missing-folder/export.json";
    send(R"({"action":"pack-export","json":)" + Json(json).dump() + "}");
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_NE(host.alerts[0].message.find("No such file or directory"), std::string::npos);

    host.saveAnswer.reset(); // cancelled
    send(R"({"action":"pack-export","json":)" + Json(json).dump() + "}");
    EXPECT_EQ(host.alerts.size(), 1u);
}

TEST_F(LauncherFixture, ProfileIsSavedWithinItsLimit) {
    send(R"({"action":"profile","profile":{"nick":"Steve"}})");
    EXPECT_EQ(Json::parse(*readFile(storage() / "profile.json")), Json::parse(R"({"nick":"Steve"})"));
    send(R"({"action":"profile","profile":[1]})");
    send(R"({"action":"profile"})");
    EXPECT_EQ(Json::parse(*readFile(storage() / "profile.json")), Json::parse(R"({"nick":"Steve"})"));
    EXPECT_TRUE(host.events.empty());

    // {"p":"…"} is 8 bytes of JSON around the padding.
    send(R"({"action":"profile","profile":{"p":")" + std::string(999'999 - 8, 'x') + "\"}}");
    EXPECT_EQ(fs::file_size(storage() / "profile.json"), 999'999u);
    send(R"({"action":"profile","profile":{"p":")" + std::string(1'000'000 - 8, 'x') + "\"}}");
    EXPECT_EQ(fs::file_size(storage() / "profile.json"), 999'999u);
    ASSERT_EQ(host.eventsOf("error").size(), 1u);
    EXPECT_EQ(host.eventsOf("error")[0]["message"], "Локальный профиль достиг предельного размера.");
}

TEST_F(LauncherFixture, GameAssetsOpenOnlyWhatExists) {
    send(R"({"action":"game-log"})");
    EXPECT_EQ(host.eventsOf("error").back()["message"], "Сначала установи Belqar.");
    install("belqar");
    send(R"({"action":"game-log"})");
    EXPECT_EQ(host.eventsOf("error").back()["message"], "Файл пока отсутствует.");
    send(R"({"action":"game-shaders"})");
    fs::path shaders = storage() / "Instances/kavrelgames-belqar/.minecraft/shaderpacks";
    EXPECT_TRUE(fs::is_directory(shaders));
    ASSERT_EQ(host.openedPaths.size(), 1u);
    EXPECT_EQ(host.openedPaths[0], shaders);
    send(R"({"action":"game-mods","id":"dravik"})");
    EXPECT_EQ(host.eventsOf("error").back()["message"], "Сначала установи Dravik.");
}

TEST_F(LauncherFixture, StartUpRemovesArgumentFilesLeftByAnEarlierRun) {
    test::writeFile(storage() / "Auth/launch-0A1B.args", "\"--accessToken\"\n\"secret\"");
    test::writeFile(storage() / "Auth/social.session", "kept");
    start();
    host.loop.every(std::chrono::milliseconds(10), [] {}); // wakes the loop to look again
    ASSERT_TRUE(host.loop.runUntil([&] { return !fs::exists(storage() / "Auth/launch-0A1B.args"); },
                                   std::chrono::seconds(10)));
    EXPECT_TRUE(fs::exists(storage() / "Auth/social.session"));
}

TEST_F(LauncherFixture, TheStateEventAfterAGameEndsRunsAPostponedRelaunch) {
    send(R"({"action":"ready"})");
    launcher->add("dravik", std::make_shared<GameProcess>(12345));
    int relaunches = 0;
    EXPECT_TRUE(launcher->updates().shouldPostponeRelaunchForUpdate({}, [&relaunches] { ++relaunches; }));
    launcher->sendState();
    EXPECT_EQ(relaunches, 0) << "the game still runs";
    launcher->remove("dravik");
    launcher->sendState();
    EXPECT_EQ(relaunches, 1);
}
