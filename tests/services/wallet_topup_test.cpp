#include "services/online_fixture.h"
#include "services/wallet_topup.h"

using namespace kavrel;
using test::kTokenA;

namespace {

struct TopupTest : test::OnlineFixture {
    WalletTopup topup{ports(), host, storage()};
    void portal(const std::string& path, int status, std::string body) { answer("portal/" + path, status, std::move(body)); }
    std::vector<Json> run(std::optional<std::int64_t> amount, std::optional<std::string> method) {
        events().clear();
        topup.loadTopup(amount, method);
        settle(topup);
        return events();
    }
    const Json available = {{"kind", "topup-config"}, {"available", true}};
    const Json unavailable = {{"kind", "topup-config"}, {"available", false}};
    const Json failed = {{"kind", "topup-config"}, {"error", true}};
};

} // namespace

TEST_F(TopupTest, AvailabilityIsAskedWithoutASecret) {
    signIn(kTokenA);
    portal("availability", 200, R"({"telegram":false})");
    EXPECT_EQ(run(std::nullopt, std::nullopt), std::vector<Json>{unavailable});
    EXPECT_EQ(sent("portal/availability")[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(sent("portal/availability")[0].method, "GET");
    fs::remove(storage() / "Auth/social.session");
    portal("availability", 200, R"({"telegram":true})");
    EXPECT_EQ(run(500, std::nullopt), std::vector<Json>{available});
    for (std::string reply : {R"({})", R"({"telegram":"yes"})", "oops"}) {
        portal("availability", 200, reply);
        EXPECT_EQ(run(std::nullopt, std::nullopt), std::vector<Json>{failed}) << reply;
    }
    portal("availability", 503, R"({"error":"payment_unavailable"})");
    EXPECT_EQ(run(std::nullopt, std::nullopt), std::vector<Json>{failed});
}

TEST_F(TopupTest, OnlyAPlainBotLinkOpens) {
    EXPECT_EQ(run(100, "card"), std::vector<Json>{failed});
    EXPECT_EQ(server.totalRequests(), 0u) << "signed out: no order is asked for";

    signIn(kTokenA);
    struct Case {
        std::string reply;
        bool opens;
    };
    auto order = [](const std::string& url) { return Json{{"url", url}}.dump(); };
    const Case cases[] = {
        {order("https://t.localhost/KavrelBot?start=order_17"), true},
        {order("https://t.localhost/Kavrel_Pay_2"), true},
        {order("http://t.localhost/KavrelBot"), false},
        {order("https://pay.localhost/KavrelBot"), false},
        {order("https://t.localhost:8443/KavrelBot"), false},
        {order("https://t.localhost/KavrelBot#pay"), false},
        {order("https://t.localhost/Kbot"), false},
        {order("https://t.localhost/KavrelBot/start"), false},
        {order("https://t.localhost/"), false},
        {order("https://user@t.localhost/KavrelBot"), false},
        {order("HTTPS://t.localhost/KavrelBot"), false},
        {R"({"link":"https://t.localhost/KavrelBot"})", false},
    };
    for (const auto& c : cases) {
        host.openedUrls.clear();
        portal("orders", 200, c.reply);
        EXPECT_EQ(run(100000, "card"), std::vector<Json>{c.opens ? available : failed}) << c.reply;
        std::string url = Json::parse(c.reply).value("url", "");
        EXPECT_EQ(host.openedUrls, c.opens ? std::vector<std::string>{url} : std::vector<std::string>{}) << c.reply;
    }
    auto requests = sent("portal/orders");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Json::parse(requests[0].body), Json::parse(R"({"amount":100000,"method":"card"})"));
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTokenA);

    host.openedUrls.clear();
    portal("orders", 400, R"({"error":"invalid_request"})");
    EXPECT_EQ(run(5, "sbp"), std::vector<Json>{failed});
    EXPECT_TRUE(host.openedUrls.empty());
}
