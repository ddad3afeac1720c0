#pragma once
// The world of the online parts' tests: the maker's service host (and the mirror's) on the test HTTPS
// server, a fake host whose run loop is the main queue, recorded events, and a storage folder.
#include "core/fs.h"
#include "platform/files.h"
#include "services/service_requests.h"
#include "support/fake_host.h"
#include "support/fake_ports.h"
#include "support/https_server.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrel::test {

inline constexpr const char* kTokenA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
inline constexpr const char* kTokenB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

struct OnlineFixture : testing::Test {
    HttpsServer server;
    FakeHost host;
    TempDir home;
    Settings settings;
    std::unique_ptr<FakePorts> fake;
    const std::string service = "kavrel.localhost";

    OnlineFixture() {
        settings.serviceOrigin = server.origin(service);
        settings.packMirrorOrigin = server.origin("mirror.kavrel.localhost");
        settings.telegramLinkHost = "t.localhost";
        settings.caBundle = HttpsServer::caFile().string();
        fake = std::make_unique<FakePorts>(host, settings);
    }
    const fs::path& storage() const { return home.path(); }
    Ports ports() { return fake->ports(); }
    std::vector<Json>& events() { return fake->events; }

    void signIn(const std::string& token) { writeFile(storage() / "Auth/social.session", token); }
    std::optional<std::string> storedToken() const { return socialSecret(storage()); }

    // Answers on the service host under "/kavrelgames/auth/" + path.
    void answer(const std::string& path, int status, std::string body) {
        Route route;
        route.status = status;
        route.contentType = "application/json";
        route.bytes = std::make_shared<const std::string>(std::move(body));
        server.route(service, "/kavrelgames/auth/" + path, std::move(route));
    }
    std::vector<ReceivedRequest> sent(const std::string& path) const {
        return server.received(service, "/kavrelgames/auth/" + path);
    }

    // Runs the main queue until the part has no request waiting for its reply.
    template <typename Part>
    void settle(const Part& part) {
        ASSERT_TRUE(host.loop.runUntil([&] { return part.inFlight() == 0; }, std::chrono::seconds(20)));
    }
};

} // namespace kavrel::test
