#include "core/json.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace kavrel;

namespace {

struct HeadlessRun {
    std::vector<Json> events;
    std::string stdoutText;
    int status = -1;
};

// Runs the stdio host on a temporary home with the given lines as its whole input.
HeadlessRun runHeadless(const test::TempDir& home, const std::string& input, std::vector<std::string> extra = {}) {
    ProcessSpawnOptions options;
    options.executable = test::launcherExecutable().string();
    options.arguments = {"--headless"};
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    options.environment = {"HOME=" + home.path().string()};
    options.input = Stdio::pipe();
    options.output = Stdio::pipe();
    options.error = Stdio::null();
    ChildProcess child = spawnProcess(options);
    EXPECT_EQ(::write(child.input.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    child.input.reset();
    HeadlessRun result;
    result.stdoutText = readToEnd(child.output.get());
    result.status = child.wait();
    std::istringstream lines(result.stdoutText);
    for (std::string line; std::getline(lines, line);) result.events.push_back(Json::parse(line));
    return result;
}

} // namespace

TEST(HeadlessHost, AnswersReadyWithTheStateAndExitsWhenInputEnds) {
    test::TempDir home;
    test::writeFile(home / "Library/Application Support/Kavrel Games/Instances/kavrelgames-dravik/mmc-pack.json", "{}");
    HeadlessRun run = runHeadless(home, "{\"action\":\"ready\"}\n");
    EXPECT_TRUE(exitedCleanly(run.status));
    ASSERT_EQ(run.events.size(), 1u) << run.stdoutText;
    EXPECT_EQ(run.events[0]["kind"], "state");
    EXPECT_EQ(run.events[0]["packs"][2]["installed"], true);
    EXPECT_EQ(run.events[0]["packs"][0]["installed"], false);
}

TEST(HeadlessHost, MalformedLinesAreDroppedWithoutAnAnswer) {
    test::TempDir home;
    HeadlessRun run = runHeadless(home,
                          "not json\n[1,2]\n\"ready\"\n{\"action\":5}\n{\"action\":\"play\",\"id\":\"belqar\"}\n"
                          "{\"action\":\"copy-text\",\"text\":\"abc\"}\n{\"action\":\"unknown\"}\n");
    EXPECT_TRUE(exitedCleanly(run.status));
    ASSERT_EQ(run.events.size(), 1u) << run.stdoutText;
    EXPECT_EQ(run.events[0], Json::parse(R"({"kind":"copied"})"));
}

TEST(HeadlessHost, SavePanelsAnswerWithTheGivenFile) {
    test::TempDir home;
    std::string json = R"({"format":"KV-Play-2"})";
    HeadlessRun run = runHeadless(home, "{\"action\":\"pack-export\",\"json\":" + Json(json).dump() + "}\n",
                          {"--save-to", (home / "out.json").string()});
    EXPECT_TRUE(exitedCleanly(run.status));
    EXPECT_TRUE(run.events.empty());
    EXPECT_EQ(readFile(home / "out.json"), json);
}

// Copying and serialising a value recurse once per level; a message nested this deep is dropped whole
// before it is ever built.
TEST(HeadlessHost, MessagesNestedTensOfThousandsDeepAreDropped) {
    test::TempDir home;
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 60'000; ++i)
            text += "{\"a\":";
        return text + "1" + std::string(60'000, '}');
    }();
    HeadlessRun run = runHeadless(home, "{\"action\":\"profile\",\"profile\":" + deepObject + "}\n" +
                                            "{\"action\":\"desk\",\"op\":\"list\",\"items\":" + deep + "}\n" +
                                            "{\"action\":\"ready\"}\n");
    EXPECT_TRUE(exitedCleanly(run.status));
    ASSERT_EQ(run.events.size(), 1u) << run.stdoutText.substr(0, 500);
    EXPECT_EQ(run.events[0]["kind"], "state");
}
