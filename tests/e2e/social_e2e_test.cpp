// Sign-in through the stdio host against a sandbox of the test's own, as a player does it: the flow is
// started, the sandbox's admin endpoint approves it as the player would in the browser, the pickup
// stores the session; then a restore at the next start, a game of Belqar, a revoked session and a
// sign-out. Where the token went is read from the sandbox's bearer counts and from every process's
// argument vector and environment while the game runs.
#include "e2e/sandbox_world.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace kavrel::e2e {
namespace {

const std::string kNick = "Player_01";

int modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// The processes whose argument vector or environment holds `secret` (those this user may read).
std::vector<std::string> processesHolding(const std::string& secret) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        for (const char* part : {"cmdline", "environ"}) {
            std::ifstream file(it->path() / part, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (bytes.find(secret) != std::string::npos) found.push_back(pid + "/" + part);
        }
    }
    return found;
}

class SocialTest : public ::testing::Test {
  protected:
    void SetUp() override { sandbox = std::make_unique<Sandbox>(work / "state"); }

    fs::path tokenFile() const { return storageIn(home) / "Auth/social.session"; }

    std::unique_ptr<HeadlessLauncher> open() {
        auto launcher = std::make_unique<HeadlessLauncher>(*sandbox, home);
        launcher->send(Json{{"action", "ready"}});
        EXPECT_TRUE(launcher->waitFor({"state"}, 30s)) << launcher->standardError();
        return launcher;
    }
    void close(HeadlessLauncher& launcher) {
        EXPECT_TRUE(launcher.finish(20s)) << launcher.standardError();
        EXPECT_TRUE(launcher.strayOutput().empty());
    }
    // The kinds of the events from "social-ready" up to and including "social-restore".
    std::vector<std::string> restore(HeadlessLauncher& launcher, Json* account = nullptr) {
        launcher.send(Json{{"action", "social-ready"}});
        std::vector<std::string> kinds;
        for (;;) {
            auto event = launcher.waitFor({"social-account", "social-restore", "social-error"}, 20s);
            if (!event) return kinds;
            kinds.push_back(event->kind());
            if (event->kind() == "social-account" && account) *account = event->body;
            if (event->kind() != "social-account") return kinds;
        }
    }
    // Starts a flow, approves it at the sandbox and picks the session up.
    void signIn(HeadlessLauncher& launcher, int attempt) {
        launcher.send(Json{{"action", "social-start"}, {"mode", "login"}, {"attempt", attempt}});
        auto flow = launcher.waitFor({"social-flow", "social-error"}, 20s);
        ASSERT_TRUE(flow && flow->kind() == "social-flow") << (flow ? flow->body.dump() : launcher.standardError());
        EXPECT_EQ(flow->body["attempt"], attempt);
        for (const char* secret : {"proof", "browserUrl", "telegramUrl"}) EXPECT_FALSE(flow->body.contains(secret));
        std::string id = flow->body["id"];

        launcher.send(Json{{"action", "social-poll"}, {"id", id}});
        auto pending = launcher.waitFor({"social-result", "social-account", "social-error"}, 20s);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->body, (Json{{"kind", "social-result"}, {"id", id}, {"status", "pending"}}));

        sandbox->admin("POST", "/social/approve", Json{{"flow", id}, {"nickname", kNick}, {"provider", "google"}});
        launcher.send(Json{{"action", "social-poll"}, {"id", id}});
        auto account = launcher.waitFor({"social-account", "social-result", "social-error"}, 20s);
        ASSERT_TRUE(account);
        EXPECT_EQ(account->body, (Json{{"kind", "social-account"}, {"nickname", kNick}}));
    }
    std::string token() const { return readFile(tokenFile()); }

    // Every event and the standard error of a launcher, for the search of a secret.
    static std::string everything(const HeadlessLauncher& launcher) {
        std::string all = launcher.standardError();
        for (const auto& event : launcher.events()) all += event.body.dump() + "\n";
        return all;
    }

    test::TempDir work;
    fs::path home = work / "home";
    std::unique_ptr<Sandbox> sandbox;
};

} // namespace

TEST_F(SocialTest, SignInRestorePlayRevokeAndSignOut) {
    // Sign in, then play Belqar signed in; while the game runs no process carries the token.
    auto first = open();
    EXPECT_EQ(restore(*first), std::vector<std::string>{"social-restore"});
    signIn(*first, 1);
    ASSERT_TRUE(fs::exists(tokenFile()));
    const std::string session = token();
    EXPECT_EQ(session.size(), 43u);
    EXPECT_EQ(modeOf(tokenFile()), 0600);
    EXPECT_EQ(modeOf(tokenFile().parent_path()), 0700);

    first->send(Json{{"action", "play"}, {"id", "belqar"}, {"nick", kNick}});
    auto launching = first->waitFor({"launching", "error", "signin-required"}, 180s);
    ASSERT_TRUE(launching && launching->kind() == "launching")
        << (launching ? launching->body.dump() : "") << first->standardError();
    EXPECT_EQ(processesHolding(session), std::vector<std::string>{}) << "the token on an argument vector or environment";
    // The search does see argument vectors and environments: the launcher's own setting is found.
    auto seen = processesHolding("KAVREL_SANDBOX_GAME_SECONDS=1");
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& where) { return where.ends_with("/environ"); }));
    EXPECT_FALSE(processesHolding("e2e_social").empty());
    auto ended = first->waitFor({"gameEnded", "error"}, 60s);
    ASSERT_TRUE(ended && ended->kind() == "gameEnded");
    close(*first);
    EXPECT_EQ(everything(*first).find(session), std::string::npos) << "the token in an event or on standard error";

    // The token went only to the service host, which is also the primary pack storage, and the mirror.
    Json bearer = sandbox->admin("GET", "/bearer");
    ASSERT_GT(bearer["total"].get<int>(), 0);
    for (const auto& [key, count] : bearer["counts"].items()) {
        std::string host = key.substr(0, key.find(' '));
        EXPECT_TRUE(host == "kavrel.localhost" || host == "mirror.kavrel.localhost") << key;
    }
    EXPECT_TRUE(bearer["counts"].contains("kavrel.localhost /kavrelgames/auth/launch"));

    // The next start restores the session with the player's providers.
    auto second = open();
    Json account;
    EXPECT_EQ(restore(*second, &account), (std::vector<std::string>{"social-account", "social-restore"}));
    EXPECT_EQ(account, (Json{{"kind", "social-account"}, {"nickname", kNick}, {"providers", Json::array({"google"})}}));

    // Revoked at the service: a pack that still has to come from the storage stops at its first
    // refusal and asks for sign-in; the next restore removes the token.
    EXPECT_EQ(sandbox->admin("POST", "/sessions/revoke", Json{{"nickname", kNick}})["ended"], 1);
    sandbox->resetCounters();
    second->send(Json{{"action", "play"}, {"id", "dravik"}, {"nick", kNick}});
    auto refused = second->waitFor({"launching", "error", "signin-required"}, 120s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body, (Json{{"kind", "signin-required"}})) << second->standardError();
    std::int64_t storage = 0;
    for (const auto& [key, count] : sandbox->requests())
        if (key.find("/kavrelgames/packs-private/") != std::string::npos) storage += count;
    EXPECT_EQ(storage, 1) << "one refusal, no retries";
    EXPECT_TRUE(fs::exists(tokenFile())) << "a refused start keeps the token";
    EXPECT_EQ(restore(*second), std::vector<std::string>{"social-restore"});
    EXPECT_FALSE(fs::exists(tokenFile()));

    // Signed in again, then out: the service hears of it with the token, and the file goes.
    signIn(*second, 2);
    const std::string again = token();
    EXPECT_NE(again, session);
    sandbox->resetCounters();
    second->send(Json{{"action", "social-logout"}});
    auto out = second->waitFor({"social-signed-out"}, 20s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->body, (Json{{"kind", "social-signed-out"}}));
    EXPECT_FALSE(fs::exists(tokenFile()));
    EXPECT_EQ(sandbox->admin("GET", "/bearer")["counts"], (Json{{"kavrel.localhost /kavrelgames/auth/social/logout", 1}}));
    close(*second);
    for (const std::string& secret : {session, again})
        EXPECT_EQ(everything(*second).find(secret), std::string::npos) << "the token in an event or on standard error";
}

} // namespace kavrel::e2e
