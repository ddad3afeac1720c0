#pragma once
// A local HTTPS server for tests: one port on 127.0.0.1 that plays any number of hosts by name.
// curl resolves every "*.localhost" name to loopback by itself, so "libraries.minecraft.localhost"
// and "kavrel.localhost" reach the same port and are told apart by their Host header, and host-based
// rules (the runtime mirror's eligibility) run as they do against the real stores.
//
// Trust: one certificate authority is made per test process with the OpenSSL API; its PEM file is
// exported as CURL_CA_BUNDLE, so curl child processes trust every server of the process. The server
// certificate is issued per requested name (TLS SNI), valid for that name, "*.localhost", "localhost"
// and 127.0.0.1.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavrel::test {

class TlsStream;
struct ParsedRequest;

// What one (host, path) answers. The fields are checked in one place (HttpsServer::answer), so a new
// rule — a required bearer token, a range rule — is one more field and one more check there.
struct Route {
    enum class Behaviour {
        respond, // the status and the whole body
        stall,   // the headers and `stallAfter` bytes of the body, then silence until the server stops
        drop,    // the headers and the first half of the body, then the connection is closed
    };
    int status = 200;
    // The body comes from exactly one source: a file streamed from disk, a count of generated zero
    // bytes (large bodies that cost no memory), or `bytes`.
    std::shared_ptr<const std::string> bytes;
    std::optional<std::filesystem::path> file;
    std::optional<std::uint64_t> zeros;
    // Where a 3xx status points.
    std::string location;
    // The reply's media type, and header fields added to the reply (a "Set-Cookie", say).
    std::string contentType = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    Behaviour behaviour = Behaviour::respond;
    size_t stallAfter = 64;
    // A request without the header field "Authorization: Bearer " + bearer is answered 401.
    std::optional<std::string> bearer;
    // The connection is closed after this many bytes of the body sent in one reply: of the whole body,
    // or of the ranged part when the request asked for a range.
    std::optional<std::uint64_t> dropAfter;
    // The body goes out at this pace, in bytes per second (a slow store, a transfer to pause).
    std::optional<std::uint64_t> bytesPerSecond;
    // Ranges: a 200 route with a body answers a single range "bytes=N-" or "bytes=N-M" inside the body
    // with 206 and Content-Range, any other range with 416 (what curl's "--continue-at -" relies on).
};

// A request as it arrived, for tests that check what a client sent.
struct ReceivedRequest {
    std::string method;
    std::string host;
    std::string path;
    // The request target as sent: the path with its query, not decoded.
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header field of that name (compared without regard to case), or nothing.
    std::optional<std::string> header(const std::string& name) const;
};

class HttpsServer {
  public:
    struct Options {
        // Kept for callers that size the server; every connection has its own thread.
        size_t threads = 32;
    };
    HttpsServer();
    explicit HttpsServer(Options options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    // "host:port", "https://host:port", "https://host:port/path".
    std::string authority(const std::string& host) const;
    std::string origin(const std::string& host) const;
    std::string url(const std::string& host, const std::string& path) const;
    // The PEM file of the process's test authority (the same path CURL_CA_BUNDLE names).
    static std::filesystem::path caFile();

    // Routes. A path not routed answers 404. Registering a (host, path) again replaces its route.
    void route(const std::string& host, const std::string& path, Route route);
    void serve(const std::string& host, const std::string& path, std::string bytes);
    void serveFile(const std::string& host, const std::string& path, const std::filesystem::path& file);
    void serveZeros(const std::string& host, const std::string& path, std::uint64_t length);
    void fail(const std::string& host, const std::string& path, int status);
    void stall(const std::string& host, const std::string& path, std::uint64_t declaredLength = 1 << 20);
    void drop(const std::string& host, const std::string& path, std::string bytes);
    void redirect(const std::string& host, const std::string& path, const std::string& location,
                  int status = 302);

    // Requests received, counted when they arrive (also those that found no route).
    size_t requests(const std::string& host, const std::string& path) const;
    size_t totalRequests() const;
    // Every request as "host path", in the order of arrival.
    std::vector<std::string> requestLog() const;
    // The requests received for (host, path), oldest first, with their methods, header fields and bodies.
    std::vector<ReceivedRequest> received(const std::string& host, const std::string& path) const;
    void resetCounts();

  private:
    using Key = std::pair<std::string, std::string>;
    struct Runtime;
    void acceptLoop();
    void serveConnection(int socket);
    // Records the request and answers it; false when the connection must close at once (a reply cut
    // short, a client gone).
    bool exchange(const ParsedRequest& request, TlsStream& stream, bool keepAlive);
    bool answer(const Route& route, const ParsedRequest& request, TlsStream& stream, bool keepAlive);
    // Blocks a stalled request until the server stops.
    void holdUntilStopped();
    // Waits until `time`; false when the server began to stop first.
    bool waitUnlessStopped(std::chrono::steady_clock::time_point time);

    std::unique_ptr<Runtime> runtime_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<const Route>> routes_;
    std::map<Key, size_t> counts_;
    std::vector<std::string> log_;
    std::vector<ReceivedRequest> received_;

    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

} // namespace kavrel::test
