#include "desk/personal_actions.h"
#include "desk/personal_upload.h"

#include "core/crypto.h"
#include "personal_fakes.h"
#include "platform/files.h"
#include "support/error_text.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace kavrel;
using test::launcherError;
using test::TempDir;

namespace {

struct Chunk {
    std::uint64_t offset;
    std::string bytes;
    bool last = false;
};

Json chunkBody(const std::string& hash, const Chunk& chunk) {
    return {{"hash", hash}, {"offset", chunk.offset}, {"data", base64Encode(chunk.bytes)}, {"last", chunk.last}};
}

class JarUpload : public testing::Test {
  protected:
    TempDir root;
    const std::string jar = "PK\x03\x04 a small mod jar of ours";
    const std::string hash = sha256Hex(jar);
    fs::path part() const { return localModCache(root.path()) / (hash + ".part"); }
    fs::path stored() const { return localModCache(root.path()) / (hash + ".jar"); }

    // The answer to each chunk in turn: empty for success, else the refusal's text.
    std::vector<std::string> send(const std::vector<Chunk>& chunks, const std::string& name = "") {
        std::vector<std::string> answers;
        for (const auto& chunk : chunks)
            answers.push_back(launcherError([&] { receiveJar(root.path(), chunkBody(name.empty() ? hash : name, chunk)); }));
        for (auto& answer : answers)
            if (answer == "no error") answer.clear();
        return answers;
    }
};

TEST_F(JarUpload, InOrderChunksBecomeTheVerifiedJar) {
    EXPECT_EQ(send({{0, jar.substr(0, 10)}, {10, jar.substr(10, 5)}, {15, jar.substr(15), true}}),
              (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(readFile(stored()), jar);
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(JarUpload, ChunksThatDoNotContinueThePartFileAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        Chunk chunk;
    };
    for (const Case& c : {Case{"gap", {14, "x"}}, Case{"repeat", {5, jar.substr(5, 5)}}, Case{"behind", {3, "x"}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(send({{0, jar.substr(0, 5)}, {5, jar.substr(5, 5)}}), (std::vector<std::string>{"", ""}));
        EXPECT_EQ(send({c.chunk}), std::vector<std::string>{kModOutOfOrder});
        EXPECT_EQ(readFile(part()), jar.substr(0, 10));
    }
}

TEST_F(JarUpload, AChunkAtOffsetZeroStartsOver) {
    send({{0, "stale bytes of an older upload"}});
    EXPECT_EQ(send({{0, jar.substr(0, 4)}, {4, jar.substr(4), true}}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(readFile(stored()), jar);
}

TEST_F(JarUpload, MalformedRequestsAreReadFailures) {
    const std::string upper = [&] {
        std::string text = hash;
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    std::vector<Json> bodies = {
        chunkBody(upper, {0, "abc"}),
        chunkBody(hash.substr(1), {0, "abc"}),
        {{"hash", hash}, {"offset", -1}, {"data", base64Encode("abc")}},
        {{"hash", hash}, {"offset", 0.5}, {"data", base64Encode("abc")}},
        {{"hash", hash}, {"data", base64Encode("abc")}},
        {{"hash", hash}, {"offset", 0}, {"data", ""}},
        {{"hash", hash}, {"offset", 0}, {"data", "not base64!"}},
        {{"hash", hash}, {"offset", 0}, {"data", std::string(kJarChunkCharacters + 1, 'A')}},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.dump().substr(0, 120));
        EXPECT_EQ(launcherError([&] { receiveJar(root.path(), body); }), kModReadFailed);
    }
    EXPECT_FALSE(fs::exists(localModCache(root.path())));
}

TEST_F(JarUpload, TheLargestChunkIsAccepted) {
    std::string bytes(kJarChunkCharacters / 4 * 3, 'm');
    ASSERT_EQ(base64Encode(bytes).size(), kJarChunkCharacters);
    EXPECT_EQ(send({{0, bytes, true}}, sha256Hex(bytes)), std::vector<std::string>{""});
}

TEST_F(JarUpload, NoJarGrowsBeyond256MiB) {
    send({{0, "x"}});
    fs::resize_file(part(), kJarLimit - 3);
    EXPECT_EQ(send({{kJarLimit - 3, "abcd"}}), std::vector<std::string>{kModReadFailed});
    EXPECT_EQ(send({{kJarLimit - 3, "abc"}}), std::vector<std::string>{""});
    EXPECT_EQ(fs::file_size(part()), kJarLimit);
    EXPECT_EQ(send({{kJarLimit, "a"}}), std::vector<std::string>{kModReadFailed});
}

TEST_F(JarUpload, ADamagedJarKeepsItsPartAndLeavesNoJar) {
    EXPECT_EQ(send({{0, jar.substr(0, 6)}, {6, "something else", true}}),
              (std::vector<std::string>{"", kModDamaged}));
    EXPECT_EQ(readFile(part()), jar.substr(0, 6) + "something else");
    EXPECT_FALSE(fs::exists(stored()));
}

TEST_F(JarUpload, AnUploadReplacesAnExistingJar) {
    test::writeFile(stored(), "an older copy");
    EXPECT_EQ(send({{0, jar, true}}), std::vector<std::string>{""});
    EXPECT_EQ(readFile(stored()), jar);
}

TEST_F(JarUpload, APartThatIsNotARegularFileIsRefused) {
    fs::create_directories(part());
    EXPECT_EQ(send({{4, "abcd"}}), std::vector<std::string>{kModNotAFile});
    fs::remove(part());
    fs::create_symlink(root / "elsewhere", part());
    test::writeFile(root / "elsewhere", "1234");
    EXPECT_EQ(send({{4, "abcd"}}), std::vector<std::string>{kModNotAFile});
    EXPECT_EQ(readFile(root / "elsewhere"), "1234");
}

// The actions around the upload: sign-in and busy guards, answers on the main thread with the token.
class PersonalActionsTest : public testing::Test {
  protected:
    TempDir home;
    test::PersonalPorts fakes;
    PersonalPlaces places{home / "storage", home / "resources", home / "prism"};
    PersonalActions personal{fakes.ports(), fakes.host, places};

    void signIn() { test::writeFile(places.storage / "Auth/social.session", std::string(43, 'a')); }
    Json jarAction(const std::string& token) {
        const std::string bytes = "jar bytes";
        return {{"action", "personal-jar"}, {"token", token}, {"hash", sha256Hex(bytes)},
                {"offset", 0},              {"last", true},   {"data", base64Encode(bytes)}};
    }
};

TEST_F(PersonalActionsTest, GuardsRefuseWithTheEventOfTheAction) {
    personal.personalAction(jarAction("t1"), "personal-jar");
    personal.personalAction({{"token", "t2"}, {"request", Json::object()}}, "personal-play");
    signIn();
    fakes.busy = true;
    personal.personalAction(jarAction("t3"), "personal-jar");
    fakes.busy = false;
    fakes.games["belqar"] = std::make_shared<GameProcess>(1);
    personal.personalAction({{"token", "t4"}, {"request", Json::object()}}, "personal-play");
    ASSERT_EQ(fakes.events.size(), 4u);
    EXPECT_EQ(fakes.events[0], (Json{{"kind", "personal-ack"}, {"token", "t1"}, {"message", kPersonalSignIn}}));
    EXPECT_EQ(fakes.events[1], (Json{{"kind", "personal-error"}, {"token", "t2"}, {"message", kPersonalSignIn}}));
    EXPECT_EQ(fakes.events[2], (Json{{"kind", "personal-ack"}, {"token", "t3"}, {"message", kPersonalBusy}}));
    EXPECT_EQ(fakes.events[3], (Json{{"kind", "personal-error"}, {"token", "t4"}, {"message", kPersonalBusy}}));
    EXPECT_FALSE(fs::exists(places.personalRoot() / "cache"));
}

TEST_F(PersonalActionsTest, AChunkIsStoredOnTheWorkerAndAcknowledged) {
    signIn();
    personal.personalAction(jarAction("up-1"), "personal-jar");
    Json broken = jarAction("up-2");
    broken["offset"] = 3;
    personal.personalAction(broken, "personal-jar");
    ASSERT_TRUE(fakes.waitFor("personal-ack", 2));
    EXPECT_EQ(fakes.events[0], (Json{{"kind", "personal-ack"}, {"token", "up-1"}}));
    // The first chunk completed the jar, so no part file is left for a continuation.
    EXPECT_EQ(fakes.events[1], (Json{{"kind", "personal-ack"}, {"token", "up-2"}, {"message", kModNotAFile}}));
    EXPECT_EQ(readFile(localModCache(places.personalRoot()) / (sha256Hex("jar bytes") + ".jar")), "jar bytes");
}

TEST_F(PersonalActionsTest, ABadPlayRequestIsRefusedWithoutStarting) {
    signIn();
    Json huge = {{"name", std::string(kPersonalRequestLimit, 'n')}};
    for (const Json& body : {Json{{"token", "a"}}, Json{{"token", "a"}, {"request", "text"}},
                             Json{{"token", "a"}, {"request", huge}},
                             Json{{"token", "a"}, {"request", {{"name", "\xff\xfe"}}}}}) {
        fakes.events.clear();
        personal.personalAction(body, "personal-play");
        EXPECT_EQ(fakes.events, (std::vector<Json>{{{"kind", "personal-error"}, {"token", "a"}, {"message", kPersonalBadRequest}}}));
        EXPECT_FALSE(fakes.busy);
    }
}

TEST_F(PersonalActionsTest, TheProfilesFolderOpensEvenWhileAGameRuns) {
    fakes.busy = true;
    personal.personalAction({}, "personal-log");
    EXPECT_EQ(fakes.host.openedPaths, std::vector<fs::path>{places.personalRoot() / "profiles"});
    EXPECT_TRUE(fs::is_directory(places.personalRoot() / "profiles"));
    EXPECT_TRUE(fakes.events.empty());
}

} // namespace
