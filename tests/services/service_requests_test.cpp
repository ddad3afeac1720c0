#include "platform/http.h"
#include "platform/files.h"
#include "services/service_requests.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(SocialSecret, OnlyAStoredTokenOfTheValidFormCounts) {
    test::TempDir storage;
    EXPECT_EQ(socialSecret(storage.path()), std::nullopt) << "no file";
    std::string valid = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCd";
    valid += "e";
    ASSERT_EQ(valid.size(), 43u);
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {valid, true},           {valid.substr(0, 42), false}, {valid + "x", false}, {valid.substr(0, 42) + "+", false},
        {valid.substr(0, 42) + "/", false}, {valid.substr(0, 42) + "=", false}, {valid + "\n", false}, {"", false},
    };
    for (const auto& c : cases) {
        test::writeFile(storage / "Auth/social.session", c.text);
        EXPECT_EQ(socialSecret(storage.path()).has_value(), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(readFile(storage / "Auth/social.session"), c.text) << "the file is left alone";
    }
}

namespace {

struct ServiceFixture : testing::Test {
    test::HttpsServer server;
    Settings settings;
    const std::string host = "kavrel.localhost";
    void SetUp() override {
        settings.serviceOrigin = server.origin(host);
        settings.caBundle = test::HttpsServer::caFile().string();
    }
    std::string url(const std::string& path) { return server.url(host, path); }
    std::string failureCode(const ServiceCall& call) {
        try {
            serviceRequest(call, settings);
        } catch (const GameAuthError& error) {
            return error.code;
        }
        return "no error";
    }
};

} // namespace

TEST_F(ServiceFixture, MethodAndBodyFollowWhatIsGiven) {
    server.serve(host, "/kavrelgames/auth/social/start", R"({"ok":"1"})");
    // Text fields win over ready-made bytes; the token goes as a bearer header.
    EXPECT_EQ(socialRequest("social/start", std::map<std::string, std::string>{{"provider", "vk"}}, "tok", settings),
              R"({"ok":"1"})");
    auto sent = server.received(host, "/kavrelgames/auth/social/start");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(Json::parse(sent[0].body), Json::parse(R"({"provider":"vk"})"));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");

    server.serve(host, "/both", "");
    serviceRequest({url("/both"), std::map<std::string, std::string>{}, R"({"ignored":true})", std::nullopt}, settings);
    sent = server.received(host, "/both");
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);

    server.serve(host, "/kavrelgames/auth/portal/availability", R"({"available":true})");
    EXPECT_EQ(portalRequest("availability", std::nullopt, std::nullopt, settings), R"({"available":true})");
    sent = server.received(host, "/kavrelgames/auth/portal/availability");
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("Content-Type"), std::nullopt);
    EXPECT_TRUE(sent[0].body.empty());

    server.serve(host, "/kavrelgames/auth/portal/profile", "{}");
    portalRequest("profile", Json::parse(R"({"nick":"Steve","mods":[1,2]})"), "tok", settings);
    sent = server.received(host, "/kavrelgames/auth/portal/profile");
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(Json::parse(sent[0].body), Json::parse(R"({"nick":"Steve","mods":[1,2]})"));
}

TEST_F(ServiceFixture, RepliesOutsideSuccessBecomeServiceCodes) {
    struct Case {
        const char* path;
        test::Route route;
        const char* code;
    };
    auto reply = [](int status, std::string body, std::string location = {}) {
        test::Route route;
        route.status = status;
        route.bytes = std::make_shared<const std::string>(std::move(body));
        route.location = std::move(location);
        return route;
    };
    const Case cases[] = {
        {"/limited", reply(429, R"({"error":"rate_limited"})"), "rate_limited"},
        {"/mixed", reply(429, R"({"error":"rate_limited","retry":5})"), "unavailable"},
        {"/html", reply(502, "<html><body>Bad gateway</body></html>"), "unavailable"},
        {"/nokey", reply(400, R"({"message":"no"})"), "unavailable"},
        {"/moved", reply(302, "", "https://elsewhere.localhost/"), "unavailable"},
        {"/moved-with-code", reply(302, R"({"error":"signin_required"})", "https://elsewhere.localhost/"),
         "signin_required"},
    };
    for (const auto& c : cases) server.route(host, c.path, c.route);
    for (const auto& c : cases) EXPECT_EQ(failureCode({url(c.path), {}, {}, {}}), c.code) << c.path;
    EXPECT_EQ(server.requests("elsewhere.localhost", "/"), 0u) << "redirects are never followed";
}

TEST_F(ServiceFixture, AnEmptySuccessIsEmptyBytesAndFailsToDecode) {
    server.route(host, "/empty", [] {
        test::Route route;
        route.status = 204;
        return route;
    }());
    EXPECT_EQ(serviceRequest({url("/empty"), {}, {}, {}}, settings), "");
    struct Record {
        static Record decode(const Json&) { return {}; }
    };
    EXPECT_THROW(decodeReply<Record>(""), DecodingError);
}

TEST_F(ServiceFixture, TransportFailuresAreNetworkErrors) {
    EXPECT_THROW(serviceRequest({"https://127.0.0.1:1/x", {}, {}, {}}, settings), NetworkError);
}

TEST_F(ServiceFixture, BodiesThatCannotBeEncodedAreNotSent) {
    server.serve(host, "/x", "");
    EXPECT_ANY_THROW(serviceRequest({url("/x"), std::map<std::string, std::string>{{"bad", "\xFF"}}, {}, {}}, settings));
    EXPECT_EQ(server.requests(host, "/x"), 0u);
}
