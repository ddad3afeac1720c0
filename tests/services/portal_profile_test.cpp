#include "services/online_fixture.h"
#include "services/portal_profile.h"

using namespace kavrel;
using test::kTokenA;
using test::kTokenB;

namespace {

struct PortalTest : test::OnlineFixture {
    PortalCommunity portal{ports(), storage()};
    std::vector<Json> community(const Json& message) {
        events().clear();
        portal.communityAction(message);
        settle(portal);
        return events();
    }
    std::vector<Json> profile(const Json& message) {
        events().clear();
        portal.syncPortalProfile(message);
        settle(portal);
        return events();
    }
    // A query object that JSON-writes to exactly `bytes` bytes.
    static Json queryOf(size_t bytes) { return {{"q", std::string(bytes - 8, 'x')}}; }
};

} // namespace

TEST_F(PortalTest, CommunityRequestsAreCarriedWithinTheirLimit) {
    EXPECT_EQ(community({{"req", 1}, {"query", Json::object()}}),
              std::vector<Json>{Json::parse(R"({"kind":"community","rid":1,"error":"signin_required"})")});
    signIn(kTokenA);
    answer("portal/community", 200, R"({"posts":[1]})");
    for (const Json& ignored : {Json{{"query", Json::object()}}, Json{{"req", "1"}, {"query", Json::object()}},
                                Json{{"req", 1}}, Json{{"req", 1}, {"query", "text"}}})
        EXPECT_TRUE(community(ignored).empty()) << ignored;
    EXPECT_EQ(server.totalRequests(), 0u);

    EXPECT_EQ(queryOf(41'999).dump().size(), 41'999u);
    EXPECT_EQ(community({{"req", 2}, {"query", queryOf(41'999)}}),
              std::vector<Json>{Json::parse(R"({"kind":"community","rid":2,"result":{"posts":[1]}})")});
    auto requests = sent("portal/community");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, queryOf(41'999).dump());
    EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kTokenA);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

    EXPECT_EQ(community({{"req", 3}, {"query", queryOf(42'000)}}),
              std::vector<Json>{Json::parse(R"({"kind":"community","rid":3,"error":"invalid_request"})")});
    EXPECT_EQ(sent("portal/community").size(), 1u);

    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    for (const Case& c : {Case{200, R"("just text")", "unavailable"}, Case{200, "42", "unavailable"},
                          Case{429, R"({"error":"rate_limited"})", "rate_limited"}, Case{502, "<html/>", "unavailable"}}) {
        answer("portal/community", c.status, c.body);
        std::vector<Json> expected{Json{{"kind", "community"}, {"rid", 4}, {"error", c.code}}};
        EXPECT_EQ(community({{"req", 4}, {"query", Json::object()}}), expected) << c.body;
    }
    answer("portal/community", 200, "[]");
    EXPECT_EQ(community({{"req", 5}, {"query", Json::object()}})[0]["result"], Json::array());
}

TEST_F(PortalTest, ARepliedProfileKeepsItsOptionalKeysAbsent) {
    EXPECT_TRUE(profile({{"profile", {{"bio", "hi"}}}}).empty());
    EXPECT_EQ(server.totalRequests(), 0u) << "signed out";

    signIn(kTokenA);
    answer("portal/profile", 200, R"({"nickname":"Player_01","skin":"steve","bio":"","achievements":["first"]})");
    EXPECT_EQ(profile({{"profile", {{"bio", "hi"}}}}),
              std::vector<Json>{Json::parse(
                  R"({"kind":"portal-profile","nickname":"Player_01","skin":"steve","bio":"","achievements":["first"]})")});
    EXPECT_EQ(Json::parse(sent("portal/profile")[0].body), Json::parse(R"({"bio":"hi"})"));

    answer("portal/profile", 200, R"({"nickname":"Player_01","skin":"alex","bio":"b","achievements":[],
        "steamLook":{"background":"bg-3"},"avatar":"data:x","notes":[{"id":"n1","body":"text","created":1700000000,"x":1}]})");
    EXPECT_EQ(profile({{"profile", Json::object()}}),
              std::vector<Json>{Json::parse(R"({"kind":"portal-profile","nickname":"Player_01","skin":"alex","bio":"b",
                  "achievements":[],"steamLook":{"background":"bg-3"},"avatar":"data:x",
                  "notes":[{"id":"n1","body":"text","created":1700000000}]})")});

    // Nothing for a profile too large to send, a reply that is no profile, or a refusal.
    server.resetCounts();
    EXPECT_TRUE(profile({{"profile", {{"q", std::string(180'000 - 8, 'x')}}}}).empty());
    EXPECT_EQ(server.totalRequests(), 0u);
    EXPECT_FALSE(profile({{"profile", {{"q", std::string(179'999 - 8, 'x')}}}}).empty());
    for (std::string reply : {R"({"nickname":"P","skin":"s","bio":"b"})", R"({"nickname":"P","skin":"s","bio":"b",
             "achievements":[],"notes":[{"id":"n"}]})"}) {
        answer("portal/profile", 200, reply);
        EXPECT_TRUE(profile({{"profile", Json::object()}}).empty()) << reply;
    }
    answer("portal/profile", 401, R"({"error":"signin_required"})");
    EXPECT_TRUE(profile({{"profile", Json::object()}}).empty());
}

TEST_F(PortalTest, RepliesAfterTheTokenChangedAreDropped) {
    answer("portal/community", 200, R"({"posts":[]})");
    answer("portal/profile", 200, R"({"nickname":"Player_01","skin":"steve","bio":"","achievements":[]})");
    signIn(kTokenA);
    portal.communityAction({{"req", 9}, {"query", Json::object()}});
    portal.syncPortalProfile({{"profile", Json::object()}});
    signIn(kTokenB);
    settle(portal);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(server.totalRequests(), 2u);

    // A failure still reaches the page (its "rid" matters to it), as the rule says.
    answer("portal/community", 503, R"({"error":"unavailable"})");
    portal.communityAction({{"req", 10}, {"query", Json::object()}});
    fs::remove(storage() / "Auth/social.session");
    settle(portal);
    EXPECT_EQ(events(), std::vector<Json>{Json::parse(R"({"kind":"community","rid":10,"error":"unavailable"})")});
}
