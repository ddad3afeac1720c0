#include "base/settings.h"
#include "base/start_values.h"
#include "platform/process.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace kavrel;

TEST(GameWindowSize, FromTheResolutionString) {
    struct Case {
        std::optional<std::string> input;
        GameWindowSize expected;
    };
    const Case cases[] = {
        {std::nullopt, {1280, 720}},  {"1280x720", {1280, 720}},   {"1366x768", {1366, 768}},
        {"1600x900", {1600, 900}},    {"1920x1080", {1920, 1080}}, {"2560x1440", {2560, 1440}},
        {"3840x2160", {3840, 2160}},  {"1920x1081", {1280, 720}},  {"1920×1080", {1280, 720}},
        {"1920X1080", {1280, 720}},   {" 1920x1080", {1280, 720}}, {"", {1280, 720}},
        {"auto", {1440, 875}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameWindowSize::from(c.input, ScreenSize{1440, 875}), c.expected) << c.input.value_or("<none>");
    EXPECT_EQ(GameWindowSize::from("auto", std::nullopt), (GameWindowSize{1280, 720}));
}

TEST(GameDestination, OnlyTheGameServersHaveAnAddress) {
    Settings settings;
    settings.moscowHost = "msk.example";
    settings.asiaHost = "asia.example";
    EXPECT_EQ(address(GameDestination::moscow, settings), "msk.example:25565");
    EXPECT_EQ(address(GameDestination::asia, settings), "asia.example:25565");
    EXPECT_EQ(address(GameDestination::journey, settings), std::nullopt);
    EXPECT_EQ(address(GameDestination::local, settings), std::nullopt);
}

TEST(HasGame, ReadsTheRecordedProcessExactly) {
    test::TempDir dir;
    fs::path pidFile = dir / "game.pid";
    EXPECT_FALSE(hasGame(pidFile)) << "no file";

    ProcessSpawnOptions sleeper, quick;
    sleeper.executable = "/bin/sleep";
    sleeper.arguments = {"30"};
    quick.executable = "/bin/true";
    ChildProcess alive = spawnProcess(sleeper);
    ChildProcess ended = spawnProcess(quick);
    ended.wait();
    std::string live = std::to_string(alive.pid);

    struct Case {
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {live, true},           {"+" + live, true},           {live + "\n", false}, {" " + live, false},
        {"", false},            {"0", false},                 {"1", false},         {"-5", false},
        {std::to_string(ended.pid), false}, {"99999999999", false}, {"abc", false}, {live + "x", false},
    };
    for (const auto& c : cases) {
        test::writeFile(pidFile, c.text);
        EXPECT_EQ(hasGame(pidFile), c.expected) << '"' << c.text << '"';
    }
    ::kill(alive.pid, SIGKILL);
    alive.wait();
}
