#pragma once
// The one exchange with the maker's services (besides the credential issue and pack downloads), its two
// typed wrappers, and the signed-in player's session token.
//
// The blocking functions run off the main thread; the awaitables run them on a thread of their own and
// resume on the main queue, where callers re-read launcher state (the token, attempt numbers) before
// using a reply, because other page actions may have run meanwhile.
#include "base/settings.h"
#include "core/async.h"
#include "core/fs.h"
#include "core/json.h"
#include "services/game_auth.h"

#include <exception>
#include <map>
#include <optional>
#include <string>

namespace kavrel {

// The stored session token: storage + "Auth/social.session", exactly 43 URL-safe Base64 characters.
// Anything else (missing, unreadable, not ASCII, another form) is no token; the file is left alone.
std::optional<std::string> socialSecret(const fs::path& storage);

struct ServiceCall {
    std::string url;
    // Text fields sent as a JSON object (POST); wins over jsonBody when both are given.
    std::optional<std::map<std::string, std::string>> body;
    // Ready-made JSON bytes (POST).
    std::optional<std::string> jsonBody;
    // The bearer token.
    std::optional<std::string> secret;
};

// Sends one request (14 s, no cookies, redirects refused) and returns the body of a 2xx reply.
// Throws NetworkError on transport failures, GameAuthError for any other status (the reply's "error"
// code when the body is a JSON object of text values that has one, otherwise "unavailable"), and the
// JSON library's error when `body` cannot be encoded (nothing is sent then).
std::string serviceRequest(const ServiceCall& call, const Settings& settings);

// The portal's base URL: the auth service + "/portal/".
std::string portalBase(const Settings& settings);

// The auth service + path ("social/start" adds two components), text fields as the body.
std::string socialRequest(const std::string& path, const std::optional<std::map<std::string, std::string>>& body,
                          const std::optional<std::string>& secret, const Settings& settings);
// The portal base + path; with a body (a JSON object) a POST, without one a GET.
std::string portalRequest(const std::string& path, const std::optional<Json>& body,
                          const std::optional<std::string>& secret, const Settings& settings);

// A 2xx body decoded as a record: T::decode(const Json&) throws DecodingError for the wrong shape.
template <typename T>
T decodeReply(const std::string& bytes) {
    auto parsed = parseJson(bytes);
    if (!parsed) throw DecodingError("Ответ сервиса не удалось прочитать.");
    return T::decode(*parsed);
}

// `co_await serviceRequestAsync(main, call, settings)`.
inline auto serviceRequestAsync(MainQueue& main, ServiceCall call, const Settings& settings) {
    return onThread(main, [call = std::move(call), settings] { return serviceRequest(call, settings); });
}

// `co_await socialRequestAsync(...)` and `co_await portalRequestAsync(...)`: the typed wrappers' exchanges
// on a thread of their own; the caller decodes the bytes on the main thread.
inline auto socialRequestAsync(MainQueue& main, std::string path, std::optional<std::map<std::string, std::string>> body,
                               std::optional<std::string> secret, const Settings& settings) {
    return onThread(main, [path = std::move(path), body = std::move(body), secret = std::move(secret), settings] {
        return socialRequest(path, body, secret, settings);
    });
}
inline auto portalRequestAsync(MainQueue& main, std::string path, std::optional<Json> body,
                               std::optional<std::string> secret, const Settings& settings) {
    return onThread(main, [path = std::move(path), body = std::move(body), secret = std::move(secret), settings] {
        return portalRequest(path, body, secret, settings);
    });
}

// The service code an online operation reports for a failure: a GameAuthError's own code, "unavailable"
// for anything else (network failures, undecodable replies).
std::string serviceErrorCode(const std::exception_ptr& error);

// Counts a part's service tasks still waiting for a reply, so the stdio host does not end under them
// and tests can wait until a reply that is meant to be dropped has really arrived. Main thread only.
class InFlight {
  public:
    explicit InFlight(int& count) : count_(count) { ++count_; }
    ~InFlight() { --count_; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    int& count_;
};

} // namespace kavrel
