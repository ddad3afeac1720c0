// The desk's dispatch: which requests are answered, where their work runs, the busy guard, the panels
// and the answers by request number. The operations' file rules are tested in desk_files_test.cpp.
#include "core/crypto.h"
#include "core/errors.h"
#include "desk/desk.h"
#include "desk/library_move.h"
#include "platform/files.h"
#include "runtime/repair_completed.h"
#include "support/fake_host.h"
#include "support/status_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// The launcher as the desk sees it.
struct FakeLauncher : EventSink, BusyFlag, RunningGameRegistry {
    std::vector<Json> events;
    int states = 0;
    bool busy = false;
    bool gameRunning = false;

    void emit(const Json& event) override { events.push_back(event); }
    void progress(const std::string&, double) override {}
    void downloadProgress(std::uint64_t, std::uint64_t, double, const std::string&) override {}
    void report(const std::exception_ptr&) override {}
    void sendState() override { ++states; }
    bool isBusy() const override { return busy; }
    void setBusy(bool value) override { busy = value; }
    void add(const std::string&, GameProcessRef) override {}
    void remove(const std::string&) override {}
    GameProcessRef find(const std::string&) const override { return {}; }
    bool anyRunning() const override { return gameRunning; }
};

// A gate a hook waits at until the test opens it.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    std::atomic<bool> reached{false};
    void pass() {
        reached = true;
        wait.wait();
    }
    void open() { opened.set_value(); }
};

struct DeskFixture : testing::Test {
    test::TempDir dir;
    test::FakeHost host;
    FakeLauncher launcher;
    SerialQueue worker{"desk.test.worker"};
    Settings settings;
    TransferControl transfers;
    fs::path library = dir / "Instances";
    fs::path instance = library / "kavrelgames-belqar";
    std::vector<std::string> calls;
    std::mutex callsLock;
    std::function<void()> onInstall;
    std::function<void()> onPrepare = [] { throw RepairCompleted(); };
    std::function<Json()> onPreflight = [] { return Json{{"ready", true}}; };
    std::vector<fs::path> trashed;
    std::unique_ptr<Desk> desk;

    void SetUp() override { makeDesk(); }

    void record(const std::string& call) {
        std::lock_guard lock(callsLock);
        calls.push_back(call);
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(callsLock);
        return calls;
    }

    void makeDesk() {
        DeskHooks hooks;
        hooks.preflight = [this] { return onPreflight(); };
        hooks.install = [this](bool repair) {
            record(repair ? "install repair" : "install");
            if (onInstall) onInstall();
        };
        hooks.updatePack = [this] { record("update"); };
        hooks.prepareRepair = [this] {
            record("prepare");
            onPrepare();
        };
        hooks.library = [this] { return library; };
        hooks.instance = [this] { return instance; };
        hooks.locationFile = dir / "library-location";
        hooks.trash = [this](const fs::path& item) {
            trashed.push_back(item);
            fs::remove_all(item);
        };
        desk = std::make_unique<Desk>(Ports{launcher, host, worker, launcher, launcher, settings}, host,
                                      transfers, std::move(hooks));
    }

    std::optional<Json> answerTo(std::int64_t rid) const {
        for (const auto& event : launcher.events)
            if (event.value("kind", "") == "desk" && event.value("rid", -1) == rid) return event.at("result");
        return std::nullopt;
    }
    Json waitFor(std::int64_t rid, std::chrono::milliseconds limit = 10s) {
        host.loop.runUntil([&] { return answerTo(rid).has_value(); }, limit);
        auto answer = answerTo(rid);
        EXPECT_TRUE(answer) << "no answer to request " << rid;
        return answer.value_or(Json());
    }
    Json ask(Json request) {
        desk->hubAction(request);
        return waitFor(request.at("rid").get<std::int64_t>());
    }
    // Lets every queued job and answer run.
    void settle() {
        host.loop.runUntil([&] { return !desk->hasPendingWork() && !worker.active(); }, 5s);
        host.loop.drain();
    }
};

Json error(const std::string& text) {
    return {{"error", text}};
}

} // namespace

TEST_F(DeskFixture, RequestsWithoutAStringOpOrAnIntegerRidAreDroppedUnanswered) {
    for (const char* request :
         {R"({"rid": 1})", R"({"op": "check"})", R"({"op": 5, "rid": 1})", R"({"op": "check", "rid": "1"})",
          R"({"op": "check", "rid": 1.5})", R"({"op": "flow", "rid": null})", R"([1, 2])"})
        desk->hubAction(Json::parse(request));
    settle();
    EXPECT_TRUE(launcher.events.empty()) << launcher.events.front().dump();
    EXPECT_FALSE(desk->hasPendingWork());
}

TEST_F(DeskFixture, AnUnknownOperationAnswersFalse) {
    EXPECT_EQ(ask({{"op", "format-disk"}, {"rid", 3}}), false);
    EXPECT_EQ(launcher.states, 0);
}

TEST_F(DeskFixture, CheckAnswersThePreflightAndItsFailure) {
    EXPECT_EQ(ask({{"op", "check"}, {"rid", 1}}), (Json{{"ready", true}}));
    onPreflight = []() -> Json { throw LauncherError("Подключи диск с библиотекой игр."); };
    EXPECT_EQ(ask({{"op", "check"}, {"rid", 2}}), error("Подключи диск с библиотекой игр."));
}

TEST_F(DeskFixture, FlowPausesAndCapsDownloadsAndAnswersAtOnce) {
    desk->hubAction({{"op", "flow"}, {"rid", 1}, {"pause", true}, {"speed", 7}});
    auto resumed = std::async(std::launch::async, [&] { return transfers.waitForResume(); });
    EXPECT_EQ(resumed.wait_for(200ms), std::future_status::timeout) << "downloads wait while paused";
    host.loop.drain();
    EXPECT_EQ(answerTo(1), true);

    // A pause that is not a Boolean counts as false; the cap stays what the request says.
    desk->hubAction({{"op", "flow"}, {"rid", 2}, {"pause", "yes"}, {"speed", 7}});
    ASSERT_EQ(resumed.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(resumed.get(), 7);
    desk->hubAction({{"op", "flow"}, {"rid", 3}});
    EXPECT_EQ(transfers.waitForResume(), 0) << "no speed means no cap";
    host.loop.drain();
    EXPECT_EQ(answerTo(3), true);
}

TEST_F(DeskFixture, InstallLikeOperationsAreRefusedWhileBusyOrWhileAGameRuns) {
    for (bool busy : {true, false}) {
        launcher.busy = busy;
        launcher.gameRunning = !busy;
        std::int64_t rid = busy ? 10 : 20;
        for (const char* op : {"apply", "move", "repair", "load"})
            EXPECT_EQ(ask({{"op", op}, {"rid", rid++}, {"values", {{"fov", "90"}}}}), error(kDeskBusy)) << op;
    }
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(host.folderPanels.empty()) << "the move's panel is not even shown";
    EXPECT_EQ(launcher.states, 0);
    // The other operations go on.
    EXPECT_EQ(ask({{"op", "options"}, {"rid", 30}}), (Json{{"lang", "ru_ru"}}));
}

TEST_F(DeskFixture, RepairRunsInstallUpdateAndPreparationAndEndsThroughRepairCompleted) {
    for (bool installed : {false, true}) {
        calls.clear();
        if (installed) fs::create_directories(instance);
        int states = launcher.states;
        EXPECT_EQ(ask({{"op", "repair"}, {"rid", installed ? 2 : 1}}), true);
        EXPECT_EQ(recorded(),
                  (std::vector<std::string>{installed ? "install repair" : "install", "update", "prepare"}));
        EXPECT_FALSE(launcher.busy);
        EXPECT_EQ(launcher.states, states + 1);
    }
    // A preparation that returns normally also counts as success.
    onPrepare = [] {};
    EXPECT_EQ(ask({{"op", "repair"}, {"rid", 3}}), true);
}

TEST_F(DeskFixture, LoadInstallsOnlyAMissingPack) {
    EXPECT_EQ(ask({{"op", "load"}, {"rid", 1}}), true);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"install", "update"}));
    calls.clear();
    fs::create_directories(instance);
    EXPECT_EQ(ask({{"op", "load"}, {"rid", 2}}), true);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"update"}));
}

TEST_F(DeskFixture, ASecondRepairWhileTheFirstRunsGetsTheBusyMessage) {
    Gate gate;
    onInstall = [&] { gate.pass(); };
    desk->hubAction({{"op", "repair"}, {"rid", 1}});
    EXPECT_TRUE(launcher.busy) << "busy is set before the work starts";
    EXPECT_EQ(ask({{"op", "repair"}, {"rid", 2}}), error(kDeskBusy));
    // Requests that are not install-like are still answered, after the running one (one worker).
    desk->hubAction({{"op", "flow"}, {"rid", 3}, {"pause", false}});
    EXPECT_EQ(waitFor(3), true);
    EXPECT_FALSE(answerTo(1));
    gate.open();
    EXPECT_EQ(waitFor(1), true);
    EXPECT_FALSE(launcher.busy);
    EXPECT_EQ(launcher.states, 1);
}

TEST_F(DeskFixture, AFailedInstallLikeOperationClearsBusyAndSendsTheState) {
    onInstall = [] { throw LauncherError("Распаковка не удалась. Проверьте архив и свободное место."); };
    EXPECT_EQ(ask({{"op", "load"}, {"rid", 1}}),
              error("Распаковка не удалась. Проверьте архив и свободное место."));
    EXPECT_FALSE(launcher.busy);
    EXPECT_EQ(launcher.states, 1);
    onInstall = [] { throw std::runtime_error("No space left on device"); };
    EXPECT_EQ(ask({{"op", "repair"}, {"rid", 2}}), error("No space left on device"));
    EXPECT_FALSE(launcher.busy);
    EXPECT_EQ(launcher.states, 2);
}

TEST_F(DeskFixture, PanelsCancelledAnswerFalseAndSetNothing) {
    EXPECT_EQ(ask({{"op", "move"}, {"rid", 1}}), false);
    EXPECT_EQ(ask({{"op", "export"}, {"rid", 2}, {"format", "mp4"}, {"data", std::string(200, 'A')}}), false);
    EXPECT_EQ(host.folderPanels.size(), 1u);
    EXPECT_EQ(host.savePanels.size(), 1u);
    EXPECT_EQ(launcher.states, 0) << "busy was never set";
    EXPECT_FALSE(fs::exists(dir / "library-location"));
}

TEST_F(DeskFixture, ExportProposesTheFormatsNameAndWritesTheChosenFile) {
    struct Case {
        const char* format;
        const char* name;
    };
    std::int64_t rid = 1;
    for (Case c : {Case{"mp4", "KavrelGames.mp4"}, Case{"webm", "KavrelGames.webm"},
                   Case{"MP4", "KavrelGames.webm"}, Case{"", "KavrelGames.webm"}}) {
        host.saveAnswer = dir / (std::string("video-") + std::to_string(rid));
        std::string video(150, 'v');
        EXPECT_EQ(ask({{"op", "export"}, {"rid", rid}, {"format", c.format}, {"data", base64Encode(video)}}),
                  true);
        EXPECT_EQ(host.savePanels.back().proposedName, c.name);
        EXPECT_EQ(readFile(*host.saveAnswer), video);
        ++rid;
    }
    EXPECT_EQ(ask({{"op", "export"}, {"rid", rid}, {"data", "not base64!"}}), error("Нет видео"));
}

TEST_F(DeskFixture, MoveTakesTheChosenFolderAndCarriesBusyThroughTheMove) {
    test::writeFile(instance / ".minecraft/options.txt", "fov:70\n");
    fs::create_directories(dir / "Other disk");
    host.folderAnswer = dir / "Other disk";
    EXPECT_EQ(ask({{"op", "move"}, {"rid", 1}}), true);
    fs::path target = fs::canonical(dir / "Other disk") / "Kavrel Games Library";
    EXPECT_EQ(readFile(dir / "library-location"), target.string());
    EXPECT_EQ(readFile(target / "kavrelgames-belqar/.minecraft/options.txt"), "fov:70\n");
    EXPECT_EQ(trashed, std::vector<fs::path>{instance});
    EXPECT_FALSE(launcher.busy);
    EXPECT_EQ(launcher.states, 1);

    // A second move into the same folder: the library folder is there now.
    EXPECT_EQ(ask({{"op", "move"}, {"rid", 2}}), error(kChooseEmptyFolder));
}

TEST_F(DeskFixture, NetRunsBesideTheWorkerAndAnswersTheSamples) {
    test::StatusServer server({test::StatusServer::Answer::together});
    settings.moscowHost = "127.0.0.1";
    settings.asiaHost = "127.0.0.1";
    settings.regionPingPort = server.port();
    makeDesk();
    Gate gate;
    onPreflight = [&] {
        gate.pass();
        return Json{{"ready", true}};
    };
    desk->hubAction({{"op", "check"}, {"rid", 1}});
    Json samples = ask({{"op", "net"}, {"rid", 2}});
    EXPECT_FALSE(answerTo(1)) << "the check still holds the worker";
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& region : samples) {
        ASSERT_EQ(region.size(), 3u);
        for (const auto& sample : region)
            EXPECT_GE(sample.get<int>(), 0);
    }
    gate.open();
    EXPECT_EQ(waitFor(1), (Json{{"ready", true}}));
}

TEST_F(DeskFixture, AnswersOfADestroyedDeskAreNotSent) {
    Gate gate;
    onPreflight = [&] {
        gate.pass();
        return Json(true);
    };
    desk->hubAction({{"op", "check"}, {"rid", 1}});
    while (!gate.reached)
        std::this_thread::sleep_for(1ms);
    desk.reset();
    gate.open();
    host.loop.runUntil([&] { return !worker.active(); }, 5s);
    host.loop.drain();
    EXPECT_TRUE(launcher.events.empty());
}
