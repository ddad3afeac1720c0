#pragma once
// Social sign-in: the native side of the page's sign-in dialogue. It starts a flow at the auth
// service, opens the provider's page in the browser, relays e-mail steps, picks up the result, stores
// the session token, restores the session at start-up and signs out.
//
// Every action runs as its own task on the main thread and interleaves with the others at each
// service request; a reply is used only while it is still wanted: a flow reply while its attempt is
// the latest not cancelled, an e-mail or pickup reply while its flow is still the current one.
#include "base/ports.h"
#include "core/async.h"
#include "core/fs.h"
#include "core/json.h"
#include "platform/host.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kavrel {

// A started flow as the auth service describes it. `proof`, `browserUrl` and `telegramUrl` stay here.
struct SocialFlow {
    std::string id;
    std::string proof;
    std::int64_t expires = 0;
    std::string browserUrl;
    std::optional<std::string> telegramUrl;
    std::optional<std::string> qrUrl;
    std::map<std::string, bool> providers;

    static SocialFlow decode(const Json& value);
    // What the page receives: "id", "expires", "telegram", "providers", "qr".
    Json forPage() const;
};

struct SocialPickup {
    std::string status;
    std::optional<std::string> session;
    std::optional<std::string> nickname;
    static SocialPickup decode(const Json& value);
};

struct SocialIdentity {
    std::string nickname;
    std::vector<std::string> providers;
    static SocialIdentity decode(const Json& value);
};

class SocialSignIn {
  public:
    // `storage`: the launcher's storage directory (the token lives in its "Auth" folder).
    SocialSignIn(Ports ports, Host& host, fs::path storage);

    // One of "social-ready", "social-start", "social-open", "social-email", "social-poll",
    // "social-finish", "social-cancel", "social-logout" with the page's message. Returns at once.
    void socialAction(const std::string& action, const Json& message);

    // The flow the page works with, and the attempt of the last "social-start" still wanted.
    const std::optional<SocialFlow>& socialFlow() const { return socialFlow_; }
    std::optional<std::int64_t> socialAttempt() const { return socialAttempt_; }
    // Service requests still waiting for their reply.
    int inFlight() const { return inFlight_; }

  private:
    Task restore();
    Task start(Json message);
    void open(const Json& message);
    Task email(Json message);
    Task pickup(Json message);
    Task logout();
    // The current flow when the message names it.
    const SocialFlow* namedFlow(const Json& message) const;
    void emitError(const std::exception_ptr& error, std::int64_t attempt);
    // Writes the token atomically, 0600 in the 0700 Auth folder. Throws PlatformError.
    void storeToken(const std::string& session);
    void removeToken();

    Ports ports_;
    Host& host_;
    fs::path storage_;
    std::optional<SocialFlow> socialFlow_;
    std::optional<std::int64_t> socialAttempt_;
    int inFlight_ = 0;
};

} // namespace kavrel
