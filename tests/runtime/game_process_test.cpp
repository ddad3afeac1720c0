#include "runtime/game_process.h"
#include "platform/files.h"

#include "app/launcher.h"
#include "core/errors.h"
#include "services/game_auth.h"
#include "support/fake_host.h"
#include "support/fixtures.h"
#include "support/test_paths.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace kavrel;
using namespace std::chrono_literals;
using kavrel::test::writeFile;

namespace {

const std::string kToken = "ACCESS-TOKEN-placeholder_0123456789abcdefgh";
const char* kMainClass = "net.minecraft.client.main.Main";

// Stands in for the macOS java the launcher starts: this machine's Java refuses the macOS-only options
// (also inside an "@" argument file, whose lines are copied to a new file without them), and decodes
// its arguments in the locale's encoding, where macOS always uses UTF-8.
fs::path makeJavaWrapper(const fs::path& folder) {
    fs::path script = folder / "java";
    writeFile(script,
              "#!/bin/sh\n"
              "export LC_ALL=C.UTF-8\n"
              "folder=$(dirname \"$0\")\n"
              "first=1\n"
              "for argument do\n"
              "    if [ $first = 1 ]; then set --; first=0; fi\n"
              "    case $argument in\n"
              "    -XstartOnFirstThread | -Xdock:*) continue ;;\n"
              "    @*)\n"
              "        copy=$(mktemp \"$folder/arguments.XXXXXX\")\n"
              "        grep -v -e '^\"-XstartOnFirstThread\"$' -e '^\"-Xdock:' \"${argument#@}\" >\"$copy\"\n"
              "        argument=\"@$copy\" ;;\n"
              "    esac\n"
              "    set -- \"$@\" \"$argument\"\n"
              "done\n"
              "exec '" +
                  test::hostJava().string() + "' \"$@\"\n");
    fs::permissions(script, fs::perms(0755));
    return script;
}

// What the game stand-in reports: its JVM options, class path and own arguments.
struct Received {
    std::vector<std::string> jvm;
    std::string classPath;
    std::vector<std::string> arguments;

    // The list its java was given, put together again.
    std::vector<std::string> list() const {
        std::vector<std::string> all = jvm;
        all.insert(all.end(), {"-cp", classPath, kMainClass});
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
};

std::optional<Received> received(const std::string& output) {
    size_t start = output.find("{\"jvm\":");
    if (start == std::string::npos) return std::nullopt;
    Json report = Json::parse(output.substr(start, output.find('\n', start) - start));
    return Received{report["jvm"], report["classPath"], report["arguments"]};
}

std::vector<std::string> commandLine(pid_t pid) {
    std::string bytes = readFileOrThrow("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\0', start);
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

struct GameProcessTest : testing::Test {
    test::TempDir home;
    test::FakeHost host;
    Settings settings;
    std::unique_ptr<Launcher> launcher;
    fs::path java = makeJavaWrapper(home.path());
    // The waiting game stand-in exits once this file exists.
    fs::path release = home / "release";
    GamePack pack{"belqar", "Belqar"};

    void SetUp() override {
        // Conditions on files and processes are checked whenever the loop wakes; this makes it wake.
        host.loop.every(10ms, [] {});
        start();
    }

    void TearDown() override {
        // A failed test must not leave its game behind, nor a reaper posting to a host that is gone.
        writeFile(release, "");
        if (launcher) waitUntil([&] { return !launcher->find(pack.id); });
    }

    void start() {
        launcher = std::make_unique<Launcher>(home.path(), home / "resources", host, settings);
        fs::create_directories(launcher->locations().storage);
    }

    fs::path log() const { return home / "instance/kavrelgames-launch.log"; }
    fs::path auth() const { return launcher->locations().storage / "Auth"; }

    GameSession session(const std::vector<std::string>& properties,
                        const std::vector<std::string>& gameArguments, bool authenticated = false) {
        GameSession made{java, home / "game", {}, log(), authenticated};
        fs::create_directories(made.game);
        fs::create_directories(made.log.parent_path());
        made.arguments = {"-XstartOnFirstThread", "-Xdock:name=Kavrel Games | Belqar"};
        made.arguments.insert(made.arguments.end(), properties.begin(), properties.end());
        made.arguments.insert(made.arguments.end(), {"-cp", test::gameJar().string(), kMainClass});
        made.arguments.insert(made.arguments.end(), gameArguments.begin(), gameArguments.end());
        return made;
    }

    bool waitUntil(const std::function<bool()>& condition) { return host.loop.runUntil(condition, 30s); }
    bool waitForTheEnd() {
        return waitUntil(
            [&] { return !host.eventsOf("gameEnded").empty() || !host.eventsOf("error").empty(); });
    }

    std::vector<std::string> kinds() const {
        std::vector<std::string> all;
        for (const auto& event : host.events)
            all.push_back(event.value("kind", ""));
        return all;
    }

    pid_t runningPid() const {
        GameProcessRef entry = launcher->find(pack.id);
        return entry ? entry->pid() : -1;
    }

    std::vector<fs::path> argumentFiles() const {
        std::vector<fs::path> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(auth(), ignored))
            if (entry.path().extension() == ".args") files.push_back(entry.path());
        return files;
    }
};

} // namespace

TEST_F(GameProcessTest, AGameThatEndsCleanlyReportsItsWholeSeconds) {
    writeFile(log(), "the previous start's output\n");
    launcher->setBusy(true);
    auto before = std::chrono::steady_clock::now();
    launcher->gameLaunch().launch(session({"-Dkavrel.game.millis=1100"}, {"--username", "Player", "--width", "1280"}),
                         pack);

    ASSERT_EQ(kinds(), (std::vector<std::string>{"launching", "state"}));
    EXPECT_EQ(host.events[0]["name"], "Belqar");
    EXPECT_EQ(host.events[1]["packs"][0]["running"], true);
    EXPECT_FALSE(launcher->isBusy());
    pid_t pid = runningPid();
    ASSERT_GT(pid, 1);
    EXPECT_EQ(readFile(launcher->locations().gamePID()), std::to_string(pid));
    EXPECT_EQ(readFile(log()).value_or("missing").find("previous"), std::string::npos)
        << "the log was not emptied";
    EXPECT_TRUE(argumentFiles().empty()) << "a start without sign-in needs no argument file";

    ASSERT_TRUE(waitForTheEnd());
    auto ranFor = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before);
    ASSERT_EQ(kinds(), (std::vector<std::string>{"launching", "state", "gameEnded", "state"}));
    const Json& ended = host.events[2];
    ASSERT_TRUE(ended["seconds"].is_number_integer());
    EXPECT_GE(ended["seconds"].get<long>(), 1);
    EXPECT_LE(ended["seconds"].get<long>(), ranFor.count()) << "seconds are truncated, never rounded up";
    EXPECT_EQ(host.events[3]["packs"][0]["running"], false);
    EXPECT_FALSE(fs::exists(launcher->locations().gamePID()));
    EXPECT_TRUE(!launcher->find(pack.id));

    auto report = received(readFile(log()).value_or(""));
    ASSERT_TRUE(report) << "the game's output did not reach the log";
    EXPECT_EQ(report->arguments, (std::vector<std::string>{"--username", "Player", "--width", "1280"}));
}

TEST_F(GameProcessTest, AGameThatFailsOrIsKilledReportsTheLog) {
    struct Case {
        const char* name;
        std::string property;
        bool kill;
    };
    const Case cases[] = {
        {"exit status 3", "-Dkavrel.game.status=3", false},
        {"killed by a signal", "-Dkavrel.game.waitFor=" + release.string(), true},
    };
    for (const auto& c : cases) {
        host.events.clear();
        launcher->gameLaunch().launch(session({c.property}, {}), pack);
        ASSERT_EQ(kinds(), (std::vector<std::string>{"launching", "state"})) << c.name;
        if (c.kill) {
            ASSERT_EQ(::kill(runningPid(), SIGKILL), 0);
        }
        launcher->setBusy(true);

        ASSERT_TRUE(waitForTheEnd()) << c.name;
        ASSERT_EQ(kinds(), (std::vector<std::string>{"launching", "state", "error", "state"})) << c.name;
        EXPECT_EQ(host.events[2]["message"], kGameFailed) << c.name;
        EXPECT_FALSE(launcher->isBusy()) << c.name;
        EXPECT_TRUE(!launcher->find(pack.id)) << c.name;
        EXPECT_FALSE(fs::exists(launcher->locations().gamePID())) << c.name;
    }
}

TEST_F(GameProcessTest, ASignedInGameGetsOnlyThePrivateArgumentFile) {
    // Real java rather than the wrapper, so the command line seen is the one the launcher passed.
    auto made = session({"-Dkavrel.game.waitFor=" + release.string()},
                        {"--username", "Steve", "--accessToken", kToken}, true);
    made.java = test::hostJava();
    made.arguments.erase(made.arguments.begin(), made.arguments.begin() + 2);
    launcher->gameLaunch().launch(made, pack);
    ASSERT_EQ(kinds(), (std::vector<std::string>{"launching", "state"}));

    auto files = argumentFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(modeOf(files[0]), 0600u);
    EXPECT_EQ(modeOf(auth()), 0700u);
    auto line = commandLine(runningPid());
    EXPECT_EQ(line, (std::vector<std::string>{test::hostJava().string(), "@" + files[0].string()}));
    for (const auto& argument : line)
        EXPECT_EQ(argument.find(kToken), std::string::npos);

    writeFile(release, "");
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(host.eventsOf("gameEnded").size(), 1u);
    EXPECT_TRUE(argumentFiles().empty()) << "the argument file outlived the game";
    auto report = received(readFile(log()).value_or(""));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->list(), made.arguments) << "the game did not get its arguments through the file";
}

TEST_F(GameProcessTest, TheArgumentFileIsRemovedAfterItsDelayWhileTheGameRuns) {
    settings.argumentsFileSeconds = 1;
    start();
    launcher->gameLaunch().launch(
        session({"-Dkavrel.game.waitFor=" + release.string()}, {"--accessToken", kToken}, true), pack);
    ASSERT_EQ(argumentFiles().size(), 1u);

    ASSERT_TRUE(waitUntil([&] { return argumentFiles().empty(); }));
    ASSERT_EQ(launcher->find(pack.id) != nullptr, true);
    EXPECT_TRUE(launcher->find(pack.id)->isRunning());

    writeFile(release, "");
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(host.eventsOf("gameEnded").size(), 1u);
    auto report = received(readFile(log()).value_or(""));
    ASSERT_TRUE(report) << "the game did not read its file before it went";
    EXPECT_EQ(report->arguments, (std::vector<std::string>{"--accessToken", kToken}));
}

TEST_F(GameProcessTest, AStartThatCannotHappenReportsItsErrorAndStartsNothing) {
    struct Case {
        const char* name;
        bool missingLogFolder;
        bool missingJava;
        bool authenticated;
    };
    const Case cases[] = {
        {"the log cannot be emptied", true, false, false},
        {"java is missing", false, true, false},
        {"java is missing for a signed-in player", false, true, true},
    };
    for (const auto& c : cases) {
        host.events.clear();
        auto made = session({}, {"--accessToken", kToken}, c.authenticated);
        if (c.missingLogFolder) made.log = home / "no such folder/kavrelgames-launch.log";
        if (c.missingJava) made.java = home / "no-java";
        launcher->setBusy(true);
        launcher->gameLaunch().launch(made, pack);

        ASSERT_EQ(kinds(), (std::vector<std::string>{"error", "state"})) << c.name;
        EXPECT_FALSE(host.events[0].value("message", "").empty()) << c.name;
        EXPECT_FALSE(launcher->isBusy()) << c.name;
        EXPECT_TRUE(!launcher->find(pack.id)) << c.name;
        EXPECT_FALSE(fs::exists(launcher->locations().gamePID())) << c.name;
        EXPECT_TRUE(argumentFiles().empty()) << c.name;
    }
}

TEST_F(GameProcessTest, AGameThatOutlivesTheLauncherIsLeftAlone) {
    launcher->gameLaunch().launch(session({"-Dkavrel.game.waitFor=" + release.string()}, {}), pack);
    ASSERT_EQ(launcher->find(pack.id) != nullptr, true);
    GameProcessRef process = launcher->find(pack.id);
    fs::path gamePID = launcher->locations().gamePID();
    launcher.reset();
    host.events.clear();
    host.loop.drain();

    writeFile(release, "");
    // The reaper's only job for the main thread arrives after the game has ended; it must do nothing.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((process->isRunning() || host.loop.idle()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(host.loop.idle()) << "the reaper posted nothing";
    host.loop.drain();
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(fs::exists(gamePID)) << "the main-thread part ran without its launcher";
}

// The argument file is read by Java's own launcher; every argument must arrive exactly as it was listed.
TEST(LaunchArgumentFile, RealJavaReadsItByteForByte) {
    test::TempDir home;
    fs::path folder = home / "игра с пробелами";
    fs::create_directories(folder);
    fs::copy_file(test::gameJar(), folder / "game.jar");
    const std::vector<std::string> list = {
        "-Dfile.encoding=UTF-8",
        "-Dkavrel.mixed=back\\slash \"quoted\" it's\nnext line\r\tКириллица",
        "-Dkavrel.empty=",
        "-cp",
        (folder / "game.jar").string() + ":" + (home / "нет/lib.jar").string(),
        kMainClass,
        "--username",
        "Игрок",
        "",
        "\\",
        "\"",
        "\\\"",
        "a\nb",
        "\r\n",
        "ends with a backslash\\",
        "  spaces around  ",
        "'single'",
        "@not-a-file",
        "#not-a-comment",
        "the end",
    };
    fs::path file = GameAuth(home / "storage", Settings{}).argumentsFile(list);

    ProcessSpawnOptions options;
    options.executable = test::hostJava().string();
    options.arguments = {"@" + file.string()};
    options.input = Stdio::null();
    options.output = Stdio::pipe();
    options.environment = {"LC_ALL=C.UTF-8"};
    ChildProcess child = spawnProcess(options);
    std::string output = readToEnd(child.output.get());
    ASSERT_TRUE(exitedCleanly(child.wait())) << output;

    auto report = received(output);
    ASSERT_TRUE(report) << output;
    EXPECT_EQ(report->list(), list);
}
