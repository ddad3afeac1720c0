#pragma once
// The one HTTP exchange of the launcher's own code (the maker's services), on libcurl.
//
// Every call uses a fresh easy handle, so no two requests share a connection, a TLS session, a cookie
// or a cache: each exchange is its own ephemeral session. The cookie engine is never switched on, so
// cookies a server sets are neither kept nor sent back. Redirects are never followed: a 3xx reply is
// returned to the caller like any other status. Only HTTPS is spoken, also for the first request.
//
// `httpExchange` blocks for up to the request's time limit; callers on the main thread run it with
// `onThread` (or the `http` awaitable below) so the reply comes back on the main queue.
#include "core/errors.h"
#include "core/async.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    // "GET", "POST", or any other method token.
    std::string method = "GET";
    // An absolute https URL.
    std::string url;
    // Sent in this order. A "Content-Type" is sent only when given here, also for a request with a body.
    HttpHeaders headers;
    // The request body; absent: none is sent (not even an empty one).
    std::optional<std::string> body;
    // The limit for the whole exchange, from resolving the name to the last byte of the reply.
    std::chrono::milliseconds timeout{14000};
};

struct HttpResponse {
    long status = 0;
    // The reply's header fields as received, names as the server spelled them.
    HttpHeaders headers;
    std::string body;

    // The value of the first header field with this name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// A transport failure: no connection, a TLS failure, a time-out, a non-HTTPS URL. Any reply the server
// completes, whatever its status, is not a NetworkError. The text is curl's own description.
class NetworkError : public Error {
  public:
    NetworkError(int curlCode, std::string description)
        : Error(description), curlCode(curlCode), description(std::move(description)) {}
    bool timedOut() const;
    int curlCode;
    std::string description;
};

// Which authorities a request trusts.
struct HttpTrust {
    // A CA bundle file that, when not empty, replaces the system's trusted authorities (development
    // builds only; release builds always use the system's).
    std::string caBundle;
};

// Sends one request and waits for the whole reply. Throws NetworkError.
HttpResponse httpExchange(const HttpRequest& request, const HttpTrust& trust);

// `co_await http(main, request, trust)`: httpExchange on a thread of its own, resuming on `main`.
inline auto http(MainQueue& main, HttpRequest request, HttpTrust trust) {
    return onThread(main, [request = std::move(request), trust = std::move(trust)] {
        return httpExchange(request, trust);
    });
}

} // namespace kavrel
