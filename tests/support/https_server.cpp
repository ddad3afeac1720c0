#include "support/https_server.h"

#include "core/fs.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kavrel::test {

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("test HTTPS server: " + what);
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) refuse("cannot make a key");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) refuse("bad extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer == nullptr: self-signed.
Certificate issue(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                  const std::vector<std::pair<int, std::string>>& extensions) {
    Certificate certificate(X509_new());
    X509* x = certificate.get();
    X509_set_version(x, 2);
    std::array<unsigned char, 8> serial{};
    RAND_bytes(serial.data(), static_cast<int>(serial.size()));
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    for (const auto& [nid, value] : extensions)
        addExtension(x, issuer ? issuer : x, nid, value);
    if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) refuse("cannot sign " + commonName);
    return certificate;
}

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
            slot = issue(name.empty() ? "localhost" : name, serverKey_.get(), ca_.get(), caKey_.get(),
                         {{NID_basic_constraints, "critical,CA:FALSE"},
                          {NID_key_usage, "critical,digitalSignature"},
                          {NID_ext_key_usage, "serverAuth"},
                          {NID_authority_key_identifier, "keyid:always"},
                          {NID_subject_alt_name, names}});
        }
        return slot.get();
    }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

  private:
    Authority() : caKey_(newKey()), serverKey_(newKey()) {
        ca_ = issue("Kavrel test authority", caKey_.get(), nullptr, nullptr,
                    {{NID_basic_constraints, "critical,CA:TRUE"},
                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                     {NID_subject_key_identifier, "hash"}});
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

std::string hostOf(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.resize(colon);
    return lowerAscii(host);
}

constexpr size_t kPiece = 64 * 1024;

// httplib listens with a backlog of 5; a burst of parallel curl processes overflows that and the
// dropped connections retry only after a second. The listening socket is reachable from a subclass.
class Listener : public httplib::SSLServer {
  public:
    using SSLServer::SSLServer;
    void widenBacklog() { ::listen(svr_sock_, 1024); }
};

} // namespace

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) {
    Authority& authority = Authority::shared();
    auto listener = std::make_unique<Listener>([&authority](SSL_CTX& context) {
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        SSL_CTX_set_cert_cb(&context, chooseCertificate, nullptr);
        return SSL_CTX_use_certificate(&context, authority.certificateFor("")) == 1 &&
               SSL_CTX_use_PrivateKey(&context, authority.serverKey()) == 1;
    });
    if (!listener->is_valid()) refuse("no TLS context");
    size_t threads = options.threads;
    listener->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Idle keep-alive connections hold a thread until they time out; keep that short so the server
    // stops promptly.
    listener->set_keep_alive_timeout(1);
    listener->set_keep_alive_max_count(1000);
    // Headers and body go out as separate writes; without this, each small response waits for the
    // client's delayed acknowledgement (40 ms).
    listener->set_tcp_nodelay(true);
    // The accept loop wakes up every 100 ms to see whether the server was stopped, so stopping never
    // depends on a blocked accept() noticing that its socket went away.
    listener->set_idle_interval(0, 100'000);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    listener->Get(".*", handler);
    listener->Post(".*", handler);
    // The socket listens from here on; connections made before the accept loop runs wait in the queue.
    port_ = listener->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) refuse("cannot bind to a port");
    listener->widenBacklog();
    server_ = std::move(listener);
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // stop() does nothing until the accept loop has started, so a server that is destroyed at once
    // (one no test request reached) would otherwise be joined forever.
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::yield();
    server_->stop();
    if (thread_.joinable()) thread_.join();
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

void HttpsServer::handle(const httplib::Request& request, httplib::Response& response) {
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
        received.headers.assign(request.headers.begin(), request.headers.end());
        received.body = request.body;
        if (auto found = routes_.find(key); found != routes_.end()) route = found->second;
    }
    if (!route) {
        response.status = 404;
        return;
    }
    answer(*route, request, response);
}

void HttpsServer::holdUntilStopped() {
    std::unique_lock lock(stopMutex_);
    stopped_.wait_for(lock, std::chrono::minutes(5), [this] { return stopping_; });
}

bool HttpsServer::waitUnlessStopped(std::chrono::steady_clock::time_point time) {
    std::unique_lock lock(stopMutex_);
    return !stopped_.wait_until(lock, time, [this] { return stopping_; });
}

void HttpsServer::answer(const Route& route, const httplib::Request& request, httplib::Response& response) {
    if (route.bearer && request.get_header_value("Authorization") != "Bearer " + *route.bearer) {
        response.status = 401;
        return;
    }
    response.status = route.status;
    if (!route.location.empty()) response.set_header("Location", route.location);
    for (const auto& [name, value] : route.headers)
        response.set_header(name, value);
    if (route.status >= 300 && !route.bytes && !route.file && !route.zeros) return;

    std::uint64_t length = 0;
    std::shared_ptr<const std::string> bytes = route.bytes;
    std::shared_ptr<FileDescriptor> file;
    if (route.file) {
        file = std::make_shared<FileDescriptor>(::open(route.file->c_str(), O_RDONLY | O_CLOEXEC));
        if (!*file) {
            response.status = 500;
            return;
        }
        length = static_cast<std::uint64_t>(::lseek(file->get(), 0, SEEK_END));
    } else if (route.zeros) {
        length = *route.zeros;
    } else if (bytes) {
        length = bytes->size();
    }
    if (length == 0) {
        response.set_content("", route.contentType);
        return;
    }

    // httplib itself sends the range (headers, length, provider offsets); the status is ours to set.
    std::uint64_t first = 0;
    if (route.status == 200 && !request.ranges.empty()) {
        auto [from, to] = request.ranges.front();
        bool inside = request.ranges.size() == 1 && from >= 0 && static_cast<std::uint64_t>(from) < length &&
                      (to < 0 || (to >= from && static_cast<std::uint64_t>(to) < length));
        if (!inside) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(length));
            return;
        }
        response.status = 206;
        first = static_cast<std::uint64_t>(from);
    }

    // The first byte the behaviour withholds: the stall and the drops stop sending there.
    std::uint64_t cut = length;
    if (route.behaviour == Route::Behaviour::stall) cut = std::min<std::uint64_t>(route.stallAfter, length);
    if (route.behaviour == Route::Behaviour::drop) cut = length / 2;
    if (route.dropAfter) cut = std::min(cut, first + *route.dropAfter);
    Route::Behaviour behaviour = route.behaviour;

    struct Pace {
        std::uint64_t rate = 0;
        std::chrono::steady_clock::time_point start;
        std::uint64_t sent = 0;
    };
    auto pace = std::make_shared<Pace>();
    if (route.bytesPerSecond) pace->rate = std::max<std::uint64_t>(1, *route.bytesPerSecond);

    response.set_content_provider(
        static_cast<size_t>(length), route.contentType,
        [this, bytes, file, cut, behaviour, pace](size_t offset, size_t count, httplib::DataSink& sink) {
            if (offset >= cut) {
                if (behaviour == Route::Behaviour::stall) holdUntilStopped();
                return false;
            }
            size_t piece = static_cast<size_t>(std::min<std::uint64_t>({count, kPiece, cut - offset}));
            if (pace->rate) {
                // Pieces of about 1/20 s, each sent when the pace allows it.
                piece = static_cast<size_t>(std::clamp<std::uint64_t>(pace->rate / 20, 1, piece));
                if (pace->sent == 0) pace->start = std::chrono::steady_clock::now();
                auto due = pace->start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(static_cast<double>(pace->sent) /
                                                                           static_cast<double>(pace->rate)));
                if (!waitUnlessStopped(due)) return false;
                pace->sent += piece;
            }
            if (bytes) return sink.write(bytes->data() + offset, piece);
            static const std::array<char, kPiece> zeros{};
            if (!file) return sink.write(zeros.data(), piece);
            std::array<char, kPiece> buffer;
            ssize_t n = ::pread(file->get(), buffer.data(), piece, static_cast<off_t>(offset));
            return n > 0 && sink.write(buffer.data(), static_cast<size_t>(n));
        });
}

} // namespace kavrel::test
