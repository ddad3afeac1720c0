#pragma once
// The sandbox's HTTPS server: one port on 127.0.0.1 that plays every host by its name (the Host
// header), so host-based rules in the launcher (mirror eligibility, hosts a browser may open) run as
// they do against the real services.
#include "accounts.h"
#include "certificates.h"
#include "faults.h"
#include "lease.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace kavrel::sandbox {

class PingServer;

struct ServerSetup {
    fs::path state;
    int port = 8443;
    Json catalogue;
    CertificateFiles certificates;
};

class SandboxServer {
  public:
    // One reply of a service: a body in memory or a file streamed from disk.
    struct Reply {
        int status = 200;
        std::string body;
        std::optional<fs::path> file;
        std::string type = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
    };

    SandboxServer(ServerSetup setup, AccountStore& accounts, const LeaseSigner& leases, PingServer* ping);
    ~SandboxServer();
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Binds 127.0.0.1:port; throws when the port is taken.
    void bind();
    int port() const { return port_; }
    // Serves until stop() (from another thread or a signal handler's helper).
    void run();
    void stop();

    FaultTable& faults() { return faults_; }
    RequestCounters& counters() { return counters_; }

  private:
    struct Served {
        fs::path file;
        std::string type;
        bool isPrivate = false;
    };
    struct Flow;

    void handle(const httplib::Request& request, httplib::Response& response);
    void send(httplib::Response& response, Reply reply, const std::optional<Fault>& shaping);
    Reply route(const std::string& host, const httplib::Request& request);
    Reply admin(const httplib::Request& request);
    Reply auth(const std::string& endpoint, const httplib::Request& request);
    Reply social(const std::string& endpoint, const httplib::Request& request);
    Reply portal(const std::string& endpoint, const httplib::Request& request);
    Reply file(const std::string& host, const std::string& path, const httplib::Request& request);
    // Sign-in pages and admin requests beyond the auth service's endpoints (social.cpp).
    Reply telegram(const httplib::Request& request);
    std::string telegramLink(const std::string& flow) const;
    std::optional<Reply> socialAdmin(const httplib::Request& request);
    void countBearer(const std::string& host, const httplib::Request& request);
    Reply updateFile(const std::string& path);
    std::optional<Json> sessionAccount(const httplib::Request& request) const;
    std::string origin(const std::string& host) const;
    void holdFor(double seconds);

    ServerSetup setup_;
    AccountStore& accounts_;
    const LeaseSigner& leases_;
    PingServer* ping_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    FaultTable faults_;
    RequestCounters counters_;
    // Requests that carried a bearer token, per host (GET /bearer, reset with the counters).
    RequestCounters bearer_;
    std::map<std::pair<std::string, std::string>, Served> files_;
    std::map<std::string, Served> mirror_;

    std::mutex flowMutex_;
    std::map<std::string, std::shared_ptr<Flow>> flows_;
    Json mail_ = Json::array();
    std::atomic<std::uint64_t> orders_{0};

    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

} // namespace kavrel::sandbox
