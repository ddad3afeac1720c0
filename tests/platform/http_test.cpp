#include "platform/http.h"

#include "base/settings.h"

#include "support/https_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace kavrel;
using namespace kavrel::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kHost = "kavrel.localhost";

class Http : public ::testing::Test {
  protected:
    Http() { settings.caBundle = HttpsServer::caFile().string(); }

    HttpRequest request(const std::string& path) const {
        HttpRequest r;
        r.url = server.url(kHost, path);
        r.timeout = 10s;
        return r;
    }

    HttpsServer server;
    Settings settings;
};

TEST_F(Http, SendsMethodHeadersAndBodyAsGivenAndReturnsTheWholeReply) {
    Route reply;
    reply.status = 201;
    reply.bytes = std::make_shared<const std::string>("<p>made</p>");
    reply.contentType = "text/html; charset=utf-8";
    reply.headers = {{"X-Trace", "7"}};
    server.route(kHost, "/things", reply);

    HttpRequest post = request("/things");
    post.method = "POST";
    post.headers = {{"X-Kind", "test"}};
    post.body = std::string("a=1\0b", 5);
    HttpResponse response = httpExchange(post, {settings.caBundle});

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "<p>made</p>");
    EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.header("X-TRACE"), "7");
    EXPECT_EQ(response.header("Location"), std::nullopt);

    auto received = server.received(kHost, "/things");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, std::string("a=1\0b", 5));
    EXPECT_EQ(received[0].header("X-Kind"), "test");
    // No media type the caller did not choose, no 100-continue round trip.
    EXPECT_EQ(received[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(received[0].header("Expect"), std::nullopt);
}

TEST_F(Http, GetSendsNoBody) {
    server.serve(kHost, "/plain", "ok");
    HttpResponse response = httpExchange(request("/plain"), {settings.caBundle});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
    auto received = server.received(kHost, "/plain");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].body, "");
}

TEST_F(Http, RedirectIsReturnedNotFollowed) {
    std::string target = server.url(kHost, "/elsewhere");
    server.redirect(kHost, "/moved", target);
    server.serve(kHost, "/elsewhere", "followed");

    HttpResponse response = httpExchange(request("/moved"), {settings.caBundle});

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("Location"), target);
    EXPECT_EQ(server.requests(kHost, "/elsewhere"), 0u);
}

TEST_F(Http, SlowReplyEndsAtTheTimeLimit) {
    server.stall(kHost, "/slow");
    HttpRequest slow = request("/slow");
    slow.timeout = 300ms;
    try {
        httpExchange(slow, {settings.caBundle});
        FAIL() << "a stalled reply must time out";
    } catch (const NetworkError& error) {
        EXPECT_TRUE(error.timedOut()) << error.what();
    }
}

TEST_F(Http, TransportFailuresAreNetworkErrorsAndReachNoHandler) {
    struct Case {
        const char* name;
        std::function<void(HttpRequest&, Settings&)> change;
        int curlCode;
    };
    const std::vector<Case> cases = {
        {"plain http",
         [this](HttpRequest& r, Settings&) { r.url = "http://" + server.authority(kHost) + "/x"; },
         CURLE_UNSUPPORTED_PROTOCOL},
        {"untrusted authority", [](HttpRequest&, Settings& s) { s.caBundle.clear(); },
         CURLE_PEER_FAILED_VERIFICATION},
        {"line break in a header",
         [](HttpRequest& r, Settings&) {
             r.headers = {{"Authorization", "a\r\nX-Evil: 1"}};
         },
         CURLE_BAD_FUNCTION_ARGUMENT},
    };
    server.serve(kHost, "/x", "reached");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r = request("/x");
        Settings s = settings;
        c.change(r, s);
        try {
            httpExchange(r, {s.caBundle});
            ADD_FAILURE() << "no NetworkError";
        } catch (const NetworkError& error) {
            EXPECT_EQ(error.curlCode, c.curlCode) << error.what();
            EXPECT_FALSE(std::string(error.what()).empty());
        }
        EXPECT_EQ(server.requests(kHost, "/x"), 0u);
    }
}

// A free function, not a lambda: a coroutine lambda's captures die with the lambda at its first await.
Task fetch(RunLoop& loop, HttpRequest request, Settings settings, std::optional<HttpResponse>& reply,
           std::thread::id& resumedOn) {
    auto exchange = http(loop, std::move(request), {settings.caBundle}); // a named awaiter: see core/async.h
    reply = co_await exchange;
    resumedOn = std::this_thread::get_id();
}

TEST_F(Http, AwaitableResumesOnTheMainQueue) {
    server.serve(kHost, "/plain", "ok");
    RunLoop loop;
    std::optional<HttpResponse> reply;
    std::thread::id resumedOn;
    fetch(loop, request("/plain"), settings, reply, resumedOn);
    ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
    EXPECT_EQ(reply->body, "ok");
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

} // namespace
