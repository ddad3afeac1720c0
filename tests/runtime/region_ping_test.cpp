#include "runtime/region_ping.h"

#include "base/settings.h"
#include "support/status_server.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace kavrel;
using namespace std::chrono_literals;
using Answer = test::StatusServer::Answer;

namespace {

constexpr const char* kServerHost = "127.0.0.1";
// Loopback as well, but nothing listens there: every connection is refused at once.
constexpr const char* kRefusingHost = "127.0.0.2";

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

Settings regions(const std::string& moscow, const std::string& asia, std::uint16_t port = 25565) {
    Settings settings;
    settings.moscowHost = moscow;
    settings.asiaHost = asia;
    settings.regionPingPort = port;
    return settings;
}

} // namespace

TEST(RegionPingSample, SendsHandshakeStatusRequestAndPingWithAFreshToken) {
    test::StatusServer server({Answer::together});
    EXPECT_GE(RegionPing::sample(kServerHost, server.port()), 0);
    EXPECT_GE(RegionPing::sample(kServerHost, server.port()), 0);

    // Length 9 + 7, packet 0, protocol 763, the host, port 25565, next state status.
    const std::string handshake = std::string{'\x10', '\x00', '\xFB', '\x05', '\x09'} + "127.0.0.1" +
                                  std::string{'\x63', '\xDD', '\x01'};
    const std::string statusRequest{'\x01', '\x00'};
    const std::string pingHeader{'\x09', '\x01'};
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        ASSERT_EQ(request.bytes.size(), handshake.size() + statusRequest.size() + pingHeader.size() + 8);
        EXPECT_EQ(request.bytes.substr(0, handshake.size()), handshake);
        EXPECT_EQ(request.bytes.substr(handshake.size(), 2), statusRequest);
        EXPECT_EQ(request.bytes.substr(handshake.size() + 2, 2), pingHeader);
        EXPECT_NE(request.bytes.substr(request.bytes.size() - 8), std::string(8, '\0'));
    }
    EXPECT_NE(requests[0].bytes.substr(requests[0].bytes.size() - 8),
              requests[1].bytes.substr(requests[1].bytes.size() - 8));
}

TEST(RegionPingSample, CountsOnlyTheEchoAfterTheStatusResponse) {
    struct Case {
        Answer answer;
        bool echoed;
        const char* what;
    };
    const Case cases[] = {
        {Answer::pieces, true, "status in pieces, pong last"},
        {Answer::together, true, "pong in the same piece as the end of the status"},
        {Answer::closeEarly, false, "stream closed inside the status response"},
        {Answer::echoOnly, false, "exactly the ten ping bytes"},
        {Answer::otherToken, false, "a pong with another token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::StatusServer server({c.answer});
        auto start = std::chrono::steady_clock::now();
        int sample = RegionPing::sample(kServerHost, server.port());
        if (c.echoed) {
            EXPECT_GE(sample, 0);
            EXPECT_LT(sample, 2800);
        } else {
            EXPECT_EQ(sample, RegionPing::kFailed);
            // Failed on what arrived, not by running out of time.
            EXPECT_LT(since(start), 2s);
        }
        if (c.answer == Answer::pieces) {
            // Timed up to the pong, which comes three gaps after the request.
            EXPECT_GE(sample, 3 * test::StatusServer::kPieceGap.count());
        }
    }
}

TEST(RegionPingSample, GivesUpAfterTheBudgetWhenTheServerNeverAnswers) {
    test::StatusServer server({Answer::silent});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RegionPing::sample(kServerHost, server.port()), RegionPing::kFailed);
    EXPECT_GE(since(start), RegionPing::kSampleBudget - 50ms);
    EXPECT_LT(since(start), RegionPing::kSampleBudget + 1s);
}

TEST(RegionPingSample, FailsAtOnceWhenRefusedOrUnresolvable) {
    test::StatusServer server({Answer::together});
    for (const char* host : {kRefusingHost, ""}) {
        SCOPED_TRACE(host);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RegionPing::sample(host, server.port()), RegionPing::kFailed);
        EXPECT_LT(since(start), 1s);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(RegionPingMeasure, ThreeSamplesForAReachableRegionTwoFailuresForAnUnreachableOne) {
    test::StatusServer server({Answer::together});
    auto results = RegionPing::measure(regions(kServerHost, kRefusingHost, server.port()));

    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(results[0].size(), 3u);
    for (int sample : results[0])
        EXPECT_GE(sample, 0);
    EXPECT_EQ(results[1], (std::vector<int>{-1, -1}));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].since - requests[i - 1].since, RegionPing::kPause);
}

TEST(RegionPingMeasure, AFirstFailureFollowedByAnAnswerStillGetsAThirdSample) {
    test::StatusServer server({Answer::closeEarly, Answer::together});
    auto results = RegionPing::measure(regions(kRefusingHost, kServerHost, server.port()));

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::vector<int>{-1, -1}));
    ASSERT_EQ(results[1].size(), 3u);
    EXPECT_EQ(results[1][0], RegionPing::kFailed);
    EXPECT_GE(results[1][1], 0);
    EXPECT_GE(results[1][2], 0);
}
