// The desk through the stdio host against a sandbox of each test's own: "flow" pausing a real pack
// download, "net" against the sandbox's status server and a silent one, and the
// install-like operations end to end.
#include "e2e/sandbox_world.h"

#include "core/crypto.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace kavrel::e2e {
namespace {

const std::string kNick = "Player_01";

std::uintmax_t sizeOf(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

class DeskTest : public ::testing::Test {
  protected:
    void SetUp() override { sandbox = std::make_unique<Sandbox>(work / "state"); }

    std::unique_ptr<HeadlessLauncher> openLauncher(const std::vector<std::string>& extra = {}) {
        auto launcher = std::make_unique<HeadlessLauncher>(*sandbox, home, extra);
        launcher->send(Json{{"action", "ready"}});
        EXPECT_TRUE(launcher->waitFor({"state"}, 30s)) << launcher->standardError();
        return launcher;
    }

    // Sends a desk request and waits for its answer (events of other kinds are passed over).
    Json ask(HeadlessLauncher& launcher, Json request, std::chrono::milliseconds limit = 30s) {
        std::int64_t rid = ++lastRid;
        request["action"] = "desk";
        request["rid"] = rid;
        launcher.send(request);
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            auto event = launcher.waitFor({"desk"}, left);
            if (!event) break;
            if (integerAt(event->body, "rid") == rid) return event->body.at("result");
        }
        ADD_FAILURE() << "no answer to " << request.dump() << "\n" << launcher.standardError();
        return Json();
    }

    void expectGameStarts(HeadlessLauncher& launcher) {
        auto answer = launcher.waitFor({"launching", "error"}, 120s);
        ASSERT_TRUE(answer) << launcher.standardError();
        ASSERT_EQ(answer->kind(), "launching") << answer->body.dump();
        EXPECT_TRUE(launcher.waitFor({"gameEnded"}, 60s));
    }

    std::string packFile(const std::string& pack, const std::string& key) {
        return stringAt(sandbox->admin("GET", "/content")["packs"][pack], key.c_str()).value_or("");
    }
    fs::path partial(const std::string& name) const {
        return storageIn(home) / "Downloads" / (name + ".partial");
    }

    // Waits until the named download has begun writing; nothing when it did not within the limit.
    bool waitForBytes(const fs::path& file, std::chrono::milliseconds limit = 120s) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (sizeOf(file) > 0) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    test::TempDir work;
    fs::path home = work / "home";
    std::unique_ptr<Sandbox> sandbox;
    std::int64_t lastRid = 0;
};

TEST_F(DeskTest, FlowPausesARunningPackDownloadAndItResumesToTheSameFile) {
    std::string archive = packFile("belqar", "archive");
    ASSERT_FALSE(archive.empty());
    // Slow enough to be caught in the middle: about five seconds for the whole archive.
    sandbox->admin("POST", "/faults",
                   Json{{"host", "kavrel.localhost"},
                        {"path", "/kavrelgames/packs-private/" + archive},
                        {"kind", "slow"},
                        {"bytesPerSecond", 60000}});
    sandbox->signIn(home, kNick);
    auto launcher = openLauncher();
    launcher->send(Json{{"action", "play"}, {"id", "belqar"}, {"nick", kNick}});

    ASSERT_TRUE(waitForBytes(partial(archive))) << launcher->standardError();
    // The download's own file, kept through the launcher's rename and clean-up by a second name.
    fs::path seen = work / "seen.zip";
    fs::create_hard_link(partial(archive), seen);
    EXPECT_EQ(ask(*launcher, {{"op", "flow"}, {"pause", true}}), true);
    std::this_thread::sleep_for(300ms);
    std::uintmax_t paused = sizeOf(seen);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(sizeOf(seen), paused) << "bytes moved while paused";

    EXPECT_EQ(ask(*launcher, {{"op", "flow"}, {"pause", false}}), true);
    expectGameStarts(*launcher);
    auto release = parseJson(readFile(sandbox->state() / "resources/Runtime/pack.json"));
    ASSERT_TRUE(release);
    std::uintmax_t total = integerAt((*release)["archive"], "bytes").value_or(0);
    EXPECT_LT(paused, total) << "the pause came after the end";
    EXPECT_EQ(sha256Hex(readFile(seen)), stringAt((*release)["archive"], "sha256"));
    EXPECT_TRUE(launcher->finish(20s));
}

TEST_F(DeskTest, NetMeasuresTheSandboxsStatusServerAndGivesUpOnASilentOne) {
    auto launcher = openLauncher();
    Json samples = ask(*launcher, {{"op", "net"}});
    ASSERT_EQ(samples.size(), 2u) << samples.dump();
    for (const auto& region : samples) {
        ASSERT_EQ(region.size(), 3u) << samples.dump();
        for (const auto& sample : region)
            EXPECT_GE(sample.get<int>(), 0) << samples.dump();
    }

    sandbox->admin("POST", "/ping", Json{{"silent", true}});
    EXPECT_EQ(ask(*launcher, {{"op", "net"}}), Json::parse("[[-1, -1], [-1, -1]]"));
    EXPECT_TRUE(launcher->finish(20s));
}

TEST_F(DeskTest, EveryFileOperationThroughTheStdioHost) {
    sandbox->signIn(home, kNick);
    fs::create_directories(work / "second disk");
    fs::path video = work / "clip.webm";
    auto launcher =
        openLauncher({"--choose-folder", (work / "second disk").string(), "--save-to", video.string()});

    EXPECT_EQ(ask(*launcher, {{"op", "repair"}}, 120s), true) << launcher->standardError();
    Json check = ask(*launcher, {{"op", "check"}});
    EXPECT_EQ(booleanAt(check, "installed"), true) << check.dump();
    fs::path instance = instanceIn(home, "belqar");
    EXPECT_TRUE(fs::is_regular_file(instance / ".minecraft/mods/orvanta-1.20.1.jar"));

    EXPECT_EQ(ask(*launcher, {{"op", "apply"}, {"values", {{"fov", "95"}}}}).is_object(), true);
    EXPECT_EQ(ask(*launcher, {{"op", "options"}})["fov"], "95");
    EXPECT_EQ(ask(*launcher, {{"op", "overlay"}, {"overlay", {{"fps", true}}}}), true);
    EXPECT_EQ(readFile(instance / ".minecraft/kv-overlay.json"), R"({"fps":true})");

    std::string clip(4096, '\x1a');
    EXPECT_EQ(ask(*launcher, {{"op", "export"}, {"format", "webm"}, {"data", base64Encode(clip)}}), true);
    EXPECT_EQ(readFile(video), clip);

    fs::create_directories(instance / ".minecraft/kv-replays");
    atomicWrite(instance / ".minecraft/kv-replays" / (kNick + "-2026-12-30.json"), R"({"seconds": 312})");
    EXPECT_EQ(ask(*launcher, {{"op", "list"}, {"nick", kNick}}), Json::array({kNick + "-2026-12-30.json"}));
    EXPECT_EQ(ask(*launcher, {{"op", "replay"}, {"nick", kNick}, {"file", kNick + "-2026-12-30.json"}}),
              (Json{{"seconds", 312}}));
    atomicWrite(instance / "kavrelgames-launch.log", "java.lang.OutOfMemoryError: Java heap space\n");
    EXPECT_EQ(ask(*launcher, {{"op", "logs"}}), Json::array({"OutOfMemoryError", "Java heap space"}));

    EXPECT_EQ(ask(*launcher, {{"op", "move"}}, 60s), true);
    fs::path moved = fs::canonical(work / "second disk") / "Kavrel Games Library" / "kavrelgames-belqar";
    EXPECT_FALSE(fs::exists(instance));
    EXPECT_EQ(readFile(storageIn(home) / "library-location"), moved.parent_path().string());
    EXPECT_EQ(ask(*launcher, {{"op", "options"}})["fov"], "95")
        << "the options are read from the new library";
    EXPECT_TRUE(launcher->finish(20s));
}

} // namespace
} // namespace kavrel::e2e
