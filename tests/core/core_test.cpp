#include "core/async.h"
#include "core/crypto.h"
#include "core/errors.h"
#include "platform/files.h"
#include "core/json.h"
#include "core/lifetime.h"
#include "core/text.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace kavrel;

TEST(JsonAccess, AKeyOfTheWrongTypeCountsAsMissing) {
    Json body = Json::parse(R"({"s":"x","i":5,"f":5.0,"half":1.5,"big":1e19,"neg":-3,"b":true,"n":null,
                               "u":18446744073709551615})");
    EXPECT_EQ(stringAt(body, "s"), "x");
    EXPECT_EQ(stringAt(body, "i"), std::nullopt);
    EXPECT_EQ(integerAt(body, "i"), 5);
    EXPECT_EQ(integerAt(body, "f"), 5);
    EXPECT_EQ(integerAt(body, "neg"), -3);
    EXPECT_EQ(integerAt(body, "half"), std::nullopt);
    EXPECT_EQ(integerAt(body, "big"), std::nullopt);
    EXPECT_EQ(integerAt(body, "u"), std::nullopt);
    EXPECT_EQ(integerAt(body, "s"), std::nullopt);
    EXPECT_EQ(integerAt(body, "b"), std::nullopt);
    EXPECT_EQ(booleanAt(body, "b"), true);
    EXPECT_EQ(booleanAt(body, "i"), std::nullopt);
    EXPECT_EQ(booleanAt(body, "missing"), std::nullopt);
    EXPECT_EQ(stringAt(Json::array({"s"}), "s"), std::nullopt);
}

TEST(JsonAccess, ValuesNestedDeeperThanTheLimitAreNotParsed) {
    auto nested = [](size_t depth, const std::string& inner = "1") {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
    EXPECT_FALSE(parseJson(nested(kMaxJsonDepth + 1)).has_value());
    EXPECT_FALSE(parseJson(nested(60'000)).has_value());
    EXPECT_FALSE(parseJson("{\"a\":" + nested(kMaxJsonDepth) + "}").has_value());
    // Brackets inside strings are text, and a closed level no longer counts.
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth, "\"" + std::string(300, '[') + "\\\"{\"")).has_value());
    EXPECT_TRUE(
        parseJson("[" + nested(kMaxJsonDepth - 1) + "," + nested(kMaxJsonDepth - 1) + "]").has_value());
}

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount("привет"), 6u);
    EXPECT_EQ(graphemeCount("e\xCC\x81"), 1u);                                   // e + combining acute
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u); // woman + ZWJ + laptop
    EXPECT_EQ(graphemeCount("\r\n"), 1u);
}

TEST(Text, MatchesTheWholeStringOnly) {
    EXPECT_TRUE(wholeMatch("^[A-Za-z0-9_]{3,16}$", "Player_01"));
    EXPECT_FALSE(wholeMatch("^[A-Za-z0-9_]{3,16}$", "Player 01"));
    EXPECT_FALSE(wholeMatch("[a-z]+", "abc1"));
    EXPECT_FALSE(wholeMatch("^[A-Za-z0-9_]{3,16}$", "Игрок"));
    EXPECT_FALSE(wholeMatch("^[a-z]+$", "abc\n"));
    EXPECT_FALSE(wholeMatch("([", "x"));
    EXPECT_FALSE(wholeMatch("^.+$", "\xFF\xFE"));
}

TEST(Text, NormalisesAndLowersCase) {
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(lowerCase("MODS/Ёж.JAR"), "mods/ёж.jar");
    EXPECT_TRUE(isValidUtf8("ok ✓"));
    EXPECT_FALSE(isValidUtf8("\xC3"));
}

// Whatever could end a path segment or a query value, or split a character, comes out as %XX.
TEST(Text, PercentEncodesAllButTheUnreservedCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"Az09-._~", "Az09-._~"},
        {"a b/c?d#e&f=g%", "a%20b%2Fc%3Fd%23e%26f%3Dg%25"},
        {"../x", "..%2Fx"},
        {"ёж", "%D1%91%D0%B6"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xff", "%FF"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(percentEncoded(text), encoded) << text;
}

TEST(Crypto, DigestsAndIdentifiers) {
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::string decoded;
    ASSERT_TRUE(base64Decode(base64Encode("any carnal pleas"), decoded));
    EXPECT_EQ(decoded, "any carnal pleas");
    EXPECT_FALSE(base64Decode("abc", decoded));
    std::string uuid = uuidString();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(uuid, uuidString());
    for (char c : uuid) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << uuid;
}

TEST(Files, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    fs::path target = dir / "profile.json";
    atomicWrite(target, "old");
    atomicWrite(target, "new", fs::perms(0600));
    EXPECT_EQ(readFile(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Files, AtomicWriteIntoAMissingFolderFailsWithTheSystemsText) {
    test::TempDir dir;
    try {
        atomicWrite(dir / "missing/file", "x");
        FAIL() << "expected a platform error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST(Files, ReplaceItemSwapsInTheReplacement) {
    test::TempDir dir;
    test::writeFile(dir / "target", "old");
    test::writeFile(dir / "new", "fresh");
    replaceItem(dir / "target", dir / "new");
    EXPECT_EQ(readFile(dir / "target"), "fresh");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

namespace {
Task addOnWorker(SerialQueue& worker, MainQueue& main, std::thread::id mainThread, std::vector<std::string>& log) {
    int value = co_await onWorker(worker, main, [] { return 41; });
    log.push_back(std::this_thread::get_id() == mainThread ? "main" : "elsewhere");
    log.push_back(std::to_string(value + 1));
    try {
        co_await onWorker(worker, main, []() -> int { throw LauncherError("сбой"); });
    } catch (const LauncherError& error) {
        log.push_back(error.errorDescription);
    }
    co_await onThread(main, [] {});
    log.push_back(std::this_thread::get_id() == mainThread ? "main again" : "elsewhere");
}
} // namespace

TEST(Async, TasksResumeOnTheMainQueueWithResultsAndErrors) {
    RunLoop loop;
    SerialQueue worker("test.worker");
    std::vector<std::string> log;
    addOnWorker(worker, loop, std::this_thread::get_id(), log);
    ASSERT_TRUE(loop.runUntil([&] { return log.size() == 4; }, std::chrono::seconds(10)));
    EXPECT_EQ(log, (std::vector<std::string>{"main", "42", "сбой", "main again"}));
}

TEST(Async, SerialQueueRunsJobsOneAtATimeInOrder) {
    SerialQueue worker("test.serial");
    std::vector<int> order;
    std::atomic<int> concurrent{0}, peak{0};
    RunLoop loop;
    loop.every(std::chrono::milliseconds(5), [] {});
    for (int i = 0; i < 50; ++i)
        worker.post([&, i] {
            int now = ++concurrent;
            peak = std::max(peak.load(), now);
            order.push_back(i);
            --concurrent;
        });
    ASSERT_TRUE(loop.runUntil([&] { return !worker.active(); }, std::chrono::seconds(10)));
    EXPECT_EQ(peak.load(), 1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(Async, RunLoopFiresRepeatingTimers) {
    RunLoop loop;
    int ticks = 0;
    loop.every(std::chrono::milliseconds(5), [&] { ++ticks; });
    ASSERT_TRUE(loop.runUntil([&] { return ticks >= 3; }, std::chrono::seconds(5)));
}

TEST(Files, ReplaceItemSwapsAWholeFolder) {
    test::TempDir dir;
    test::writeFile(dir / "Java-x64/old-only", "old");
    test::writeFile(dir / "staging/jre/Contents/Home/bin/java", "new");
    replaceItem(dir / "Java-x64", dir / "staging/jre");
    EXPECT_EQ(readFile(dir / "Java-x64/Contents/Home/bin/java"), "new");
    EXPECT_FALSE(fs::exists(dir / "Java-x64/old-only"));
    EXPECT_FALSE(fs::exists(dir / "staging/jre"));
}

TEST(Lifetime, GuardedCallbacksDoNothingOnceTheOwnerIsGone) {
    int calls = 0;
    std::function<void(int)> late;
    Lifetime::Token token = [&] {
        Lifetime lifetime;
        auto guarded = lifetime.guard([&](int by) { calls += by; });
        guarded(2);
        late = guarded;
        return lifetime.token();
    }();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(token);
    late(5);
    EXPECT_EQ(calls, 2) << "the owner is gone";

    Lifetime ended;
    Lifetime::Token early = ended.token();
    EXPECT_TRUE(early);
    ended.end();
    EXPECT_FALSE(early);
}
