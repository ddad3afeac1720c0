#include "support/https_server.h"

#include "certificates/certificates.h"
#include "platform/files.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdexcept>
#include <unistd.h>

namespace kavrel::test {

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("test HTTPS server: " + what);
}

using certificates::Certificate;
using certificates::Key;

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isHostName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

// The process's test authority and the server certificates it issued, one per requested name.
class Authority {
  public:
    static Authority& shared() {
        static Authority authority;
        return authority;
    }

    const std::filesystem::path& file() const { return file_; }

    // The certificate for a TLS server name (empty: a client that sent none).
    X509* certificateFor(const std::string& serverName) {
        std::string name = isHostName(serverName) ? lowerAscii(serverName) : std::string();
        std::lock_guard lock(mutex_);
        auto& slot = issued_[name];
        if (!slot) {
            std::string names = "DNS:*.localhost,DNS:localhost,IP:127.0.0.1";
            // curl accepts no wildcard over a single label, and a wildcard covers one label only, so
            // every name a test uses is named in its own certificate.
            if (!name.empty()) names += ",DNS:" + name;
            slot = certificates::issueServer({name.empty() ? "localhost" : name, ""}, serverKey_.get(), ca_.get(),
                                             caKey_.get(), 7, names);
        }
        return slot.get();
    }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

  private:
    Authority() : caKey_(certificates::newKey()), serverKey_(certificates::newKey()) {
        ca_ = certificates::issueAuthority({"Kavrel test authority", ""}, caKey_.get(), 7);
        std::string folder = (std::filesystem::temp_directory_path() / "kavrel-test-ca-XXXXXX").string();
        if (!::mkdtemp(folder.data())) refuse("cannot make the authority's folder");
        folder_ = folder;
        file_ = folder_ / "ca.pem";
        FILE* out = std::fopen(file_.c_str(), "w");
        if (!out) refuse("cannot write " + file_.string());
        bool written = PEM_write_X509(out, ca_.get()) == 1;
        if (std::fclose(out) != 0 || !written) refuse("cannot write " + file_.string());
        // Set once, before any test starts curl; children inherit it through the environment.
        ::setenv("CURL_CA_BUNDLE", file_.c_str(), 1);
    }
    ~Authority() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Key caKey_;
    Key serverKey_;
    Certificate ca_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<std::string, Certificate> issued_;
};

int chooseCertificate(SSL* ssl, void*) {
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    Authority& authority = Authority::shared();
    if (SSL_use_certificate(ssl, authority.certificateFor(name ? name : "")) != 1) return 0;
    if (SSL_use_PrivateKey(ssl, authority.serverKey()) != 1) return 0;
    return 1;
}

constexpr size_t kPiece = 64 * 1024;
constexpr size_t kHeaderLimit = 64 * 1024;

} // namespace

// One TLS connection. Requests on it are answered one after another (keep-alive, as real stores do,
// so a client that reuses connections is measured as it would run against them).
class TlsStream {
  public:
    TlsStream(SSL* ssl, int socket) : ssl_(ssl), socket_(socket) {}
    // Whether bytes of a next request arrive within `limit`; false as well once `stopping` says so.
    template <typename Stopping>
    bool awaitRequest(std::chrono::milliseconds limit, Stopping stopping) {
        if (SSL_pending(ssl_) > 0) return true;
        auto end = std::chrono::steady_clock::now() + limit;
        while (!stopping() && std::chrono::steady_clock::now() < end) {
            pollfd waiting{socket_, POLLIN, 0};
            int ready = ::poll(&waiting, 1, 100);
            if (ready > 0) return (waiting.revents & POLLIN) != 0;
            if (ready < 0 && errno != EINTR) return false;
        }
        return false;
    }
    ~TlsStream() { SSL_free(ssl_); }
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    bool handshake() { return SSL_accept(ssl_) == 1; }
    // Up to `size` bytes; 0 at the end of the stream or on an error.
    size_t read(char* into, size_t size) {
        int n = SSL_read(ssl_, into, static_cast<int>(std::min<size_t>(size, 1 << 20)));
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    bool write(const char* bytes, size_t size) {
        while (size > 0) {
            int n = SSL_write(ssl_, bytes, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            if (n <= 0) return false;
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    void close() { SSL_shutdown(ssl_); }

  private:
    SSL* ssl_;
    int socket_;
};

struct ParsedRequest {
    std::string method;
    std::string path;
    std::string target; // as sent, with the query, not decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [field, value] : headers)
            if (lowerAscii(field) == lowerAscii(name)) return value;
        return std::nullopt;
    }
};

namespace {

// The path as routes name it: "%XX" decoded (a '+' stays a '+').
std::string decodedPath(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// Reads the head and the body (Content-Length only). Nothing when the client went away first.
std::optional<ParsedRequest> readRequest(TlsStream& stream) {
    std::string data;
    size_t headEnd = std::string::npos;
    std::array<char, 16 * 1024> buffer;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kHeaderLimit) return std::nullopt;
        size_t n = stream.read(buffer.data(), buffer.size());
        if (n == 0) return std::nullopt;
        data.append(buffer.data(), n);
    }
    ParsedRequest request;
    std::string_view head(data.data(), headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    size_t space = requestLine.find(' ');
    size_t secondSpace = requestLine.find(' ', space + 1);
    if (space == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
    request.method = std::string(requestLine.substr(0, space));
    std::string target(requestLine.substr(space + 1, secondSpace - space - 1));
    request.path = decodedPath(target);
    request.target = target;
    while (lineEnd != std::string_view::npos) {
        size_t next = head.find("\r\n", lineEnd + 2);
        std::string_view line = head.substr(lineEnd + 2, next == std::string_view::npos ? std::string_view::npos
                                                                                          : next - lineEnd - 2);
        if (size_t colon = line.find(':'); colon != std::string_view::npos)
            request.headers.emplace_back(std::string(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        lineEnd = next;
    }
    request.body = data.substr(headEnd + 4);
    size_t length = 0;
    if (auto declared = request.header("Content-Length")) length = std::strtoull(declared->c_str(), nullptr, 10);
    if (length > request.body.size()) {
        if (auto expect = request.header("Expect"); expect && lowerAscii(*expect) == "100-continue")
            stream.write(std::string("HTTP/1.1 100 Continue\r\n\r\n"));
        while (request.body.size() < length) {
            size_t n = stream.read(buffer.data(), std::min(buffer.size(), length - request.body.size()));
            if (n == 0) return std::nullopt;
            request.body.append(buffer.data(), n);
        }
    }
    request.body.resize(std::min(request.body.size(), length));
    return request;
}

std::string hostOf(const ParsedRequest& request) {
    std::string host = request.header("Host").value_or("");
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.resize(colon);
    return lowerAscii(host);
}

// A single range "bytes=N-" or "bytes=N-M"; anything else is not one range.
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};
std::optional<ByteRange> singleRange(const std::string& value) {
    if (!value.starts_with("bytes=") || value.find(',') != std::string::npos) return std::nullopt;
    std::string bounds = value.substr(6);
    size_t dash = bounds.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    auto digits = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    std::string from = bounds.substr(0, dash), to = bounds.substr(dash + 1);
    if (!digits(from) || (!to.empty() && !digits(to))) return std::nullopt;
    ByteRange range{std::stoull(from), std::nullopt};
    if (!to.empty()) range.last = std::stoull(to);
    return range;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// The parts of the server that the connection threads share with it.
struct HttpsServer::Runtime {
    SSL_CTX* context = nullptr;
    int listening = -1;
    std::thread acceptor;
    std::mutex mutex;
    // Connection threads by number; a thread that has finished leaves its number in `finished`, and
    // the accept loop joins it, so a long run of short connections holds no ended threads.
    std::map<std::uint64_t, std::thread> connections;
    std::vector<std::uint64_t> finished;
    std::uint64_t counter = 0;
    std::vector<int> openSockets;
    void joinFinished() {
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(mutex);
            for (auto number : finished) {
                auto found = connections.find(number);
                if (found == connections.end()) continue;
                ended.push_back(std::move(found->second));
                connections.erase(found);
            }
            finished.clear();
        }
        for (auto& thread : ended)
            thread.join();
    }
};

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options) : runtime_(std::make_unique<Runtime>()) {
    Authority& authority = Authority::shared();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) refuse("no TLS context");
    runtime_->context = context;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cert_cb(context, chooseCertificate, nullptr);
    if (SSL_CTX_use_certificate(context, authority.certificateFor("")) != 1 ||
        SSL_CTX_use_PrivateKey(context, authority.serverKey()) != 1)
        refuse("no server certificate");

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) refuse("cannot make a socket");
    runtime_->listening = fd;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // A wide backlog: bursts of parallel curl processes connect at once.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0)
        refuse("cannot bind to a port");
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The socket listens from here on; connections made before the accept loop runs wait in the queue.
    runtime_->acceptor = std::thread([this] { acceptLoop(); });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    runtime_->acceptor.join();
    std::map<std::uint64_t, std::thread> connections;
    {
        std::lock_guard lock(runtime_->mutex);
        // Wakes connections blocked in a read from a client that never finishes its request.
        for (int socket : runtime_->openSockets)
            ::shutdown(socket, SHUT_RDWR);
        connections.swap(runtime_->connections);
    }
    for (auto& [number, connection] : connections)
        connection.join();
    ::close(runtime_->listening);
    SSL_CTX_free(runtime_->context);
}

void HttpsServer::acceptLoop() {
    // A client that hangs up mid-reply must not end the test process: the connection threads inherit
    // this mask, so a write to a closed socket fails with EPIPE instead of raising SIGPIPE. The mask is
    // per thread, so processes the tests start keep the default disposition.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        {
            std::lock_guard lock(stopMutex_);
            if (stopping_) return;
        }
        // Wakes every 100 ms to see whether the server was stopped.
        pollfd waiting{runtime_->listening, POLLIN, 0};
        runtime_->joinFinished();
        if (::poll(&waiting, 1, 100) <= 0) continue;
        int socket = ::accept4(runtime_->listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        int on = 1;
        // Headers and body go out as separate writes; without this, each small response waits for the
        // client's delayed acknowledgement (40 ms).
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(runtime_->mutex);
        runtime_->openSockets.push_back(socket);
        std::uint64_t number = ++runtime_->counter;
        runtime_->connections.emplace(number, std::thread([this, socket, number] {
                                          serveConnection(socket);
                                          std::lock_guard done(runtime_->mutex);
                                          runtime_->finished.push_back(number);
                                      }));
    }
}

void HttpsServer::serveConnection(int socket) {
    SSL* ssl = SSL_new(runtime_->context);
    if (ssl) {
        SSL_set_fd(ssl, socket);
        TlsStream stream(ssl, socket);
        auto stopping = [this] {
            std::lock_guard lock(stopMutex_);
            return stopping_;
        };
        if (stream.handshake()) {
            // An idle connection is closed after two seconds, so a stopping server never waits long.
            while (stream.awaitRequest(std::chrono::seconds(2), stopping)) {
                auto request = readRequest(stream);
                if (!request) break;
                auto connection = request->header("Connection");
                bool keepAlive = !(connection && lowerAscii(*connection) == "close");
                if (!exchange(*request, stream, keepAlive)) break;
                if (!keepAlive) {
                    stream.close();
                    break;
                }
            }
        }
    }
    std::lock_guard lock(runtime_->mutex);
    std::erase(runtime_->openSockets, socket);
    ::close(socket);
}


std::string HttpsServer::authority(const std::string& host) const {
    return host + ":" + std::to_string(port_);
}
std::string HttpsServer::origin(const std::string& host) const {
    return "https://" + authority(host);
}
std::string HttpsServer::url(const std::string& host, const std::string& path) const {
    return origin(host) + path;
}

std::filesystem::path HttpsServer::caFile() {
    return Authority::shared().file();
}

void HttpsServer::route(const std::string& host, const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[{lowerAscii(host), path}] = std::make_shared<const Route>(std::move(route));
}

void HttpsServer::serve(const std::string& host, const std::string& path, std::string bytes) {
    Route r;
    r.bytes = std::make_shared<const std::string>(std::move(bytes));
    route(host, path, std::move(r));
}

void HttpsServer::serveFile(const std::string& host, const std::string& path,
                            const std::filesystem::path& file) {
    Route r;
    r.file = file;
    route(host, path, std::move(r));
}

void HttpsServer::serveZeros(const std::string& host, const std::string& path, std::uint64_t length) {
    Route r;
    r.zeros = length;
    route(host, path, std::move(r));
}

void HttpsServer::fail(const std::string& host, const std::string& path, int status) {
    Route r;
    r.status = status;
    route(host, path, std::move(r));
}

void HttpsServer::stall(const std::string& host, const std::string& path, std::uint64_t declaredLength) {
    Route r;
    r.zeros = declaredLength;
    r.behaviour = Route::Behaviour::stall;
    route(host, path, std::move(r));
}

void HttpsServer::drop(const std::string& host, const std::string& path, std::string bytes) {
    Route r;
    r.bytes = std::make_shared<const std::string>(std::move(bytes));
    r.behaviour = Route::Behaviour::drop;
    route(host, path, std::move(r));
}

void HttpsServer::redirect(const std::string& host, const std::string& path, const std::string& location,
                           int status) {
    Route r;
    r.status = status;
    r.location = location;
    route(host, path, std::move(r));
}

size_t HttpsServer::requests(const std::string& host, const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find({lowerAscii(host), path});
    return found == counts_.end() ? 0 : found->second;
}

size_t HttpsServer::totalRequests() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

std::vector<std::string> HttpsServer::requestLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<ReceivedRequest> HttpsServer::received(const std::string& host, const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<ReceivedRequest> matching;
    for (const auto& request : received_)
        if (request.host == lowerAscii(host) && request.path == path) matching.push_back(request);
    return matching;
}

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [field, value] : headers)
        if (lowerAscii(field) == lowerAscii(name)) return value;
    return std::nullopt;
}

void HttpsServer::resetCounts() {
    std::lock_guard lock(mutex_);
    counts_.clear();
    log_.clear();
    received_.clear();
}

bool HttpsServer::exchange(const ParsedRequest& request, TlsStream& stream, bool keepAlive) {
    Key key{hostOf(request), request.path};
    std::shared_ptr<const Route> route;
    {
        std::lock_guard lock(mutex_);
        ++counts_[key];
        log_.push_back(key.first + " " + key.second);
        ReceivedRequest& received = received_.emplace_back();
        received.method = request.method;
        received.host = key.first;
        received.path = key.second;
        received.target = request.target;
        received.headers = request.headers;
        received.body = request.body;
        if (auto found = routes_.find(key); found != routes_.end()) route = found->second;
    }
    if (!route) {
        Route missing;
        missing.status = 404;
        return answer(missing, request, stream, keepAlive);
    }
    return answer(*route, request, stream, keepAlive);
}

void HttpsServer::holdUntilStopped() {
    std::unique_lock lock(stopMutex_);
    stopped_.wait_for(lock, std::chrono::minutes(5), [this] { return stopping_; });
}

bool HttpsServer::waitUnlessStopped(std::chrono::steady_clock::time_point time) {
    std::unique_lock lock(stopMutex_);
    return !stopped_.wait_until(lock, time, [this] { return stopping_; });
}

bool HttpsServer::answer(const Route& route, const ParsedRequest& request, TlsStream& stream, bool keepAlive) {
    auto head = [&](int status, const std::vector<std::pair<std::string, std::string>>& fields) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        for (const auto& [name, value] : fields)
            text += name + ": " + value + "\r\n";
        text += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        return stream.write(text);
    };
    if (route.bearer && request.header("Authorization").value_or("") != "Bearer " + *route.bearer)
        return head(401, {{"Content-Length", "0"}});

    std::vector<std::pair<std::string, std::string>> fields;
    if (!route.location.empty()) fields.emplace_back("Location", route.location);
    for (const auto& field : route.headers)
        fields.push_back(field);

    std::uint64_t length = 0;
    std::shared_ptr<const std::string> bytes = route.bytes;
    FileDescriptor file;
    if (route.file) {
        file = FileDescriptor(::open(route.file->c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) return head(500, {{"Content-Length", "0"}});
        length = static_cast<std::uint64_t>(::lseek(file.get(), 0, SEEK_END));
    } else if (route.zeros) {
        length = *route.zeros;
    } else if (bytes) {
        length = bytes->size();
    }
    if (length == 0) {
        fields.emplace_back("Content-Type", route.contentType);
        fields.emplace_back("Content-Length", "0");
        return head(route.status, fields);
    }

    int status = route.status;
    std::uint64_t first = 0, end = length;
    if (auto asked = request.header("Range"); asked && route.status == 200) {
        auto range = singleRange(*asked);
        bool inside = range && range->first < length && (!range->last || (*range->last >= range->first));
        if (!inside) return head(416, {{"Content-Range", "bytes */" + std::to_string(length)}, {"Content-Length", "0"}});
        first = range->first;
        end = range->last ? std::min(*range->last + 1, length) : length;
        status = 206;
        fields.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" +
                                                 std::to_string(length));
    }
    fields.emplace_back("Content-Type", route.contentType);
    fields.emplace_back("Accept-Ranges", "bytes");
    fields.emplace_back("Content-Length", std::to_string(end - first));
    if (!head(status, fields)) return false;
    if (request.method == "HEAD") return true;

    // The first byte the behaviour withholds: the stall and the drops stop sending there.
    std::uint64_t cut = end;
    if (route.behaviour == Route::Behaviour::stall) cut = std::min<std::uint64_t>(route.stallAfter, end);
    if (route.behaviour == Route::Behaviour::drop) cut = std::min(cut, length / 2);
    if (route.dropAfter) cut = std::min(cut, first + *route.dropAfter);

    std::uint64_t rate = route.bytesPerSecond ? std::max<std::uint64_t>(1, *route.bytesPerSecond) : 0;
    auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    static const std::array<char, kPiece> zeros{};
    std::array<char, kPiece> buffer;
    for (std::uint64_t offset = first; offset < cut;) {
        size_t piece = static_cast<size_t>(std::min<std::uint64_t>(kPiece, cut - offset));
        if (rate) {
            // Pieces of about 1/20 s, each sent when the pace allows it.
            piece = static_cast<size_t>(std::clamp<std::uint64_t>(rate / 20, 1, piece));
            auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(sent) / static_cast<double>(rate)));
            if (!waitUnlessStopped(due)) return false;
            sent += piece;
        }
        const char* data = nullptr;
        if (bytes) {
            data = bytes->data() + offset;
        } else if (!file) {
            data = zeros.data();
        } else {
            ssize_t n = ::pread(file.get(), buffer.data(), piece, static_cast<off_t>(offset));
            if (n <= 0) return false;
            piece = static_cast<size_t>(n);
            data = buffer.data();
        }
        if (!stream.write(data, piece)) return false;
        offset += piece;
    }
    if (cut < end) {
        if (route.behaviour == Route::Behaviour::stall) holdUntilStopped();
        // Closed without finishing the body: the client sees a transfer cut short.
        return false;
    }
    return true;
}

} // namespace kavrel::test
