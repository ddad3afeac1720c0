#include "services/game_auth.h"
#include "services/online_fixture.h"
#include "services/social_signin.h"

#include <sys/stat.h>

using namespace kavrel;
using test::kTokenA;

namespace {

constexpr const char* kFlowReply = R"({"id":"flow-1","proof":"secret-proof","expires":1700000000,
    "browserUrl":"BROWSER","telegramUrl":"TELEGRAM","qrUrl":"https://kavrel.localhost/qr/flow-1",
    "providers":{"google":true,"telegram":false},"unknown":"ignored"})";

struct SocialTest : test::OnlineFixture {
    SocialSignIn social{ports(), host, storage()};

    std::string flowReply(const std::string& browser, std::optional<std::string> telegram = std::nullopt) {
        Json flow = Json::parse(kFlowReply);
        flow["browserUrl"] = browser;
        if (telegram)
            flow["telegramUrl"] = *telegram;
        else
            flow.erase("telegramUrl");
        return flow.dump();
    }
    void act(const std::string& action, Json message = Json::object()) {
        message["action"] = action;
        social.socialAction(action, message);
    }
    // A flow the page works with, answered with `reply`.
    void openFlow(const std::string& reply) {
        answer("social/start", 200, reply);
        act("social-start", {{"mode", "login"}, {"attempt", 1}});
        settle(social);
        ASSERT_TRUE(social.socialFlow());
        events().clear();
    }
    int mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return static_cast<int>(info.st_mode & 0777);
    }
};

} // namespace

TEST_F(SocialTest, AStartedFlowReachesThePageWithoutItsSecrets) {
    answer("social/start", 200, flowReply(server.url(service, "/browser"), server.url(service, "/tg")));
    act("social-start", {{"mode", "login"}, {"attempt", 3}, {"nick", "ignored_here"}});
    settle(social);

    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], Json::parse(R"({"kind":"social-flow","id":"flow-1","expires":1700000000,"telegram":true,
        "providers":{"google":true,"telegram":false},"qr":"https://kavrel.localhost/qr/flow-1","mode":"login","attempt":3})"));
    auto requests = sent("social/start");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Json::parse(requests[0].body), Json::parse(R"({"mode":"login"})"));
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(social.socialFlow()->proof, "secret-proof");

    // Without telegramUrl or qrUrl.
    Json bare = Json::parse(flowReply(server.url(service, "/browser")));
    bare.erase("qrUrl");
    answer("social/start", 200, bare.dump());
    events().clear();
    act("social-start", {{"mode", "register"}, {"attempt", 4}});
    settle(social);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["telegram"], false);
    EXPECT_EQ(events()[0]["qr"], "");
    EXPECT_EQ(events()[0]["mode"], "register");
}

TEST_F(SocialTest, StartsThatAreNotWantedAnyMoreAreDropped) {
    answer("social/start", 200, flowReply(server.url(service, "/browser")));
    // A newer start before the first reply: only the newer flow counts.
    act("social-start", {{"mode", "login"}, {"attempt", 3}});
    act("social-start", {{"mode", "login"}, {"attempt", 4}});
    settle(social);
    ASSERT_EQ(fake->eventsOf("social-flow").size(), 1u);
    EXPECT_EQ(fake->eventsOf("social-flow")[0]["attempt"], 4);
    EXPECT_EQ(sent("social/start").size(), 2u);

    // A cancel before the reply drops it and forgets the flow.
    events().clear();
    act("social-start", {{"mode", "login"}, {"attempt", 5}});
    act("social-cancel");
    settle(social);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(social.socialFlow());
    EXPECT_FALSE(social.socialAttempt());

    // Without an attempt or a known mode nothing is asked at all.
    server.resetCounts();
    act("social-start", {{"mode", "login"}});
    act("social-start", {{"mode", "login"}, {"attempt", "6"}});
    act("social-start", {{"mode", "signup"}, {"attempt", 6}});
    act("social-start", {{"attempt", 6}});
    settle(social);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(SocialTest, LinkModeProvesTheNicknameWithALinkCodeOrTheDeviceKey) {
    answer("social/start", 200, flowReply(server.url(service, "/browser")));
    const std::string code(43, 'k');
    // Refused before anything is sent: a malformed nick, or no code and no device key.
    const Json refusals[] = {
        {{"mode", "link"}, {"attempt", 7}, {"nick", "ab"}, {"link", code}},
        {{"mode", "link"}, {"attempt", 7}, {"nick", "a-bc"}, {"link", code}},
        {{"mode", "link"}, {"attempt", 7}, {"link", code}},
        {{"mode", "link"}, {"attempt", 7}, {"nick", "Player_01"}},
        {{"mode", "link"}, {"attempt", 7}, {"nick", "Player_01"}, {"link", std::string(40, 'k')}},
    };
    for (const auto& message : refusals) {
        events().clear();
        act("social-start", message);
        settle(social);
        ASSERT_EQ(events().size(), 1u) << message;
        EXPECT_EQ(events()[0]["code"], "legacy_device_required");
        EXPECT_EQ(events()[0]["attempt"], 7);
        EXPECT_EQ(events()[0]["message"], gameAuthMessage("legacy_device_required"));
    }
    // Refused without an attempt in the message: reported with attempt 0.
    events().clear();
    act("social-start", {{"mode", "link"}, {"nick", "x"}});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["attempt"], 0);
    EXPECT_EQ(sent("social/start").size(), 0u);

    // The device key stored for the nickname (in any case); a link code wins over it; a code of the
    // wrong form gives way to it.
    GameAuth auth(storage(), settings);
    const std::string device = "dddddddddddddddddddddddddddddddddddddddddd_";
    test::writeFile(auth.deviceFile("player_01"), device);
    struct Accepted {
        Json message;
        Json body;
    };
    const Accepted accepted[] = {
        {{{"mode", "link"}, {"attempt", 8}, {"nick", "Player_01"}},
         {{"mode", "link"}, {"nick", "Player_01"}, {"device", device}}},
        {{{"mode", "link"}, {"attempt", 9}, {"nick", "Player_01"}, {"link", code}},
         {{"mode", "link"}, {"nick", "Player_01"}, {"link", code}}},
        {{{"mode", "link"}, {"attempt", 10}, {"nick", "Player_01"}, {"link", std::string(40, 'k')}},
         {{"mode", "link"}, {"nick", "Player_01"}, {"device", device}}},
    };
    for (const auto& c : accepted) {
        server.resetCounts();
        act("social-start", c.message);
        settle(social);
        auto requests = sent("social/start");
        ASSERT_EQ(requests.size(), 1u) << c.message;
        EXPECT_EQ(Json::parse(requests[0].body), c.body);
    }
}

TEST_F(SocialTest, FailuresBecomeOneErrorWithTheRussianTextCodeAndAttempt) {
    struct Case {
        int status;
        std::string body;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {429, R"({"error":"rate_limited"})", "rate_limited", "Слишком много попыток входа. Попробуй через несколько минут."},
        {403, R"({"error":"invalid_link"})", "invalid_link", "Код привязки недействителен."},
        {410, R"({"error":"flow_expired"})", "flow_expired", "Запрос больше не действует. Начни вход заново."},
        {503, R"({"error":"providers_unavailable"})", "providers_unavailable",
         "Google и Telegram ещё подключаются. Пока можно войти по игровому нику."},
        {400, R"({"error":"something_new"})", "something_new",
         "Служба входа Kavrel Games временно недоступна. Попробуй снова."},
        {502, "<html>bad gateway</html>", "unavailable", "Служба входа Kavrel Games временно недоступна. Попробуй снова."},
    };
    for (const auto& c : cases) {
        events().clear();
        answer("social/start", c.status, c.body);
        act("social-start", {{"mode", "register"}, {"attempt", 12}});
        settle(social);
        ASSERT_EQ(events().size(), 1u) << c.body;
        EXPECT_EQ(events()[0], (Json{{"kind", "social-error"}, {"message", c.message}, {"code", c.code}, {"attempt", 12}}));
        EXPECT_EQ(social.socialAttempt(), 12) << "a failed start keeps its number";
    }
    // A 200 that is no flow: the decoder's text, code "unavailable".
    events().clear();
    answer("social/start", 200, R"({"id":"x"})");
    act("social-start", {{"mode", "login"}, {"attempt", 13}});
    settle(social);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["code"], "unavailable");
    EXPECT_FALSE(events()[0]["message"].get<std::string>().empty());
    EXPECT_FALSE(social.socialFlow());
}

TEST_F(SocialTest, ACompletedPickupStoresTheTokenPrivately) {
    openFlow(flowReply(server.url(service, "/browser")));
    answer("social/pickup", 200, R"({"status":"pending"})");
    act("social-poll", {{"id", "flow-1"}, {"nick", "Player_01"}, {"otp", 5}});
    settle(social);
    EXPECT_EQ(events(), std::vector<Json>{Json::parse(R"({"kind":"social-result","id":"flow-1","status":"pending"})")});
    EXPECT_EQ(Json::parse(sent("social/pickup")[0].body),
              Json::parse(R"({"id":"flow-1","proof":"secret-proof","nick":"Player_01"})"));

    // "complete" without a session is just another status.
    events().clear();
    answer("social/pickup", 200, R"({"status":"complete","nickname":"Player_01"})");
    act("social-finish", {{"id", "flow-1"}});
    settle(social);
    EXPECT_EQ(events(), std::vector<Json>{Json::parse(R"({"kind":"social-result","id":"flow-1","status":"complete"})")});
    EXPECT_FALSE(fs::exists(storage() / "Auth/social.session"));

    events().clear();
    answer("social/pickup", 200, std::string(R"({"status":"complete","nickname":"Player_01","session":")") + kTokenA + "\"}");
    act("social-poll", {{"id", "flow-1"}});
    settle(social);
    EXPECT_EQ(events(), std::vector<Json>{Json::parse(R"({"kind":"social-account","nickname":"Player_01"})")});
    EXPECT_EQ(storedToken(), kTokenA);
    EXPECT_EQ(mode(storage() / "Auth/social.session"), 0600);
    EXPECT_EQ(mode(storage() / "Auth"), 0700);
    EXPECT_FALSE(social.socialFlow());

    // A second pickup for the same flow finds it gone and asks nothing.
    server.resetCounts();
    act("social-poll", {{"id", "flow-1"}});
    settle(social);
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(SocialTest, EmailAndPickupRepliesForAFlowThatIsGoneAreDropped) {
    openFlow(flowReply(server.url(service, "/browser")));
    answer("social/email", 200, R"({"status":"sent"})");
    act("social-email", {{"id", "flow-1"}, {"operation", "send"}, {"email", "p@example.org"}});
    settle(social);
    EXPECT_EQ(events(), std::vector<Json>{Json::parse(R"({"kind":"social-mail","id":"flow-1","status":"sent"})")});
    EXPECT_EQ(Json::parse(sent("social/email")[0].body),
              Json::parse(R"({"id":"flow-1","proof":"secret-proof","action":"send","email":"p@example.org","code":""})"));

    // After "social-cancel".
    events().clear();
    answer("social/pickup", 200, std::string(R"({"status":"complete","nickname":"Player_01","session":")") + kTokenA + "\"}");
    act("social-poll", {{"id", "flow-1"}});
    act("social-cancel");
    settle(social);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(storedToken()) << "a dropped pickup stores nothing";

    // After the flow changed: the pickup is slow, a new flow is accepted meanwhile.
    openFlow(flowReply(server.url(service, "/browser")));
    test::Route slow;
    slow.contentType = "application/json";
    slow.bytes = std::make_shared<const std::string>(std::string(R"({"status":"complete","nickname":"Player_01","session":")") +
                                                     kTokenA + "\"}" + std::string(400, ' '));
    slow.bytesPerSecond = 400;
    server.route(service, "/kavrelgames/auth/social/pickup", slow);
    act("social-poll", {{"id", "flow-1"}});
    Json next = Json::parse(kFlowReply);
    next["id"] = "flow-2";
    next["browserUrl"] = server.url(service, "/browser");
    answer("social/start", 200, next.dump());
    act("social-start", {{"mode", "login"}, {"attempt", 2}});
    ASSERT_TRUE(host.loop.runUntil([&] { return social.socialFlow() && social.socialFlow()->id == "flow-2"; },
                                   std::chrono::seconds(10)));
    settle(social);
    EXPECT_EQ(fake->kinds(), std::vector<std::string>{"social-flow"});
    EXPECT_FALSE(storedToken());

    // Wrong or missing ids are ignored without a request.
    server.resetCounts();
    act("social-email", {{"id", "flow-1"}});
    act("social-poll", {});
    settle(social);
    EXPECT_EQ(server.totalRequests(), 0u);
}

TEST_F(SocialTest, OnlyAllowedHttpsPagesOpen) {
    const std::string allowed = server.url(service, "/kavrelgames/auth/social/browser?flow=flow-1");
    struct Case {
        std::string browser;
        std::optional<std::string> telegram;
        std::string provider;
        std::optional<std::string> opened;
    };
    const Case cases[] = {
        {allowed, std::nullopt, "google", allowed},
        {allowed, std::nullopt, "telegram", std::nullopt},
        {allowed, "https://t.localhost/KavrelBot", "telegram", "https://t.localhost/KavrelBot"},
        {server.url("mirror.kavrel.localhost", "/signin"), std::nullopt, "google",
         server.url("mirror.kavrel.localhost", "/signin")},
        {"http://kavrel.localhost:" + std::to_string(server.port()) + "/x", std::nullopt, "google", std::nullopt},
        {server.url("evil.localhost", "/x"), std::nullopt, "google", std::nullopt},
        {"https://kavrel.localhost/x", std::nullopt, "google", std::nullopt}, // the service's host, another port
        {"https://user@" + server.authority(service) + "/x", std::nullopt, "google", std::nullopt},
    };
    for (const auto& c : cases) {
        host.openedUrls.clear();
        openFlow(flowReply(c.browser, c.telegram));
        act("social-open", {{"id", "flow-1"}, {"provider", c.provider}});
        act("social-open", {{"id", "flow-0"}, {"provider", c.provider}});
        EXPECT_EQ(host.openedUrls, c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{})
            << c.browser << " " << c.provider;
        EXPECT_TRUE(events().empty());
    }
}

TEST_F(SocialTest, RestoreAnnouncesThePlayerAndDropsOnlyARefusedSession) {
    act("social-ready");
    settle(social);
    EXPECT_EQ(fake->kinds(), std::vector<std::string>{"social-restore"});

    signIn(kTokenA);
    answer("social/session", 200, R"({"nickname":"Player_01","providers":["google","telegram"]})");
    events().clear();
    act("social-ready");
    settle(social);
    EXPECT_EQ(events(), (std::vector<Json>{
                            Json::parse(R"({"kind":"social-account","nickname":"Player_01","providers":["google","telegram"]})"),
                            Json::parse(R"({"kind":"social-restore"})")}));
    EXPECT_EQ(sent("social/session")[0].header("Authorization"), std::string("Bearer ") + kTokenA);

    // Unreachable or broken: the token stays.
    for (int status : {503, 200}) {
        answer("social/session", status, status == 200 ? "{}" : R"({"error":"unavailable"})");
        events().clear();
        act("social-ready");
        settle(social);
        EXPECT_EQ(fake->kinds(), std::vector<std::string>{"social-restore"});
        EXPECT_EQ(storedToken(), kTokenA);
    }

    answer("social/session", 401, R"({"error":"signin_required"})");
    events().clear();
    act("social-ready");
    settle(social);
    EXPECT_EQ(fake->kinds(), std::vector<std::string>{"social-restore"});
    EXPECT_FALSE(fs::exists(storage() / "Auth/social.session"));
}

TEST_F(SocialTest, LogoutAlwaysEndsSignedOut) {
    signIn(kTokenA);
    answer("social/logout", 200, "{}");
    act("social-logout");
    settle(social);
    EXPECT_EQ(fake->kinds(), std::vector<std::string>{"social-signed-out"});
    auto requests = sent("social/logout");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTokenA);
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_FALSE(fs::exists(storage() / "Auth/social.session"));

    // Offline, and signed out already.
    settings.serviceOrigin = "https://127.0.0.1:1";
    signIn(kTokenA);
    events().clear();
    act("social-logout");
    settle(social);
    act("social-logout");
    settle(social);
    EXPECT_EQ(fake->kinds(), (std::vector<std::string>{"social-signed-out", "social-signed-out"}));
    EXPECT_FALSE(fs::exists(storage() / "Auth/social.session"));
}
