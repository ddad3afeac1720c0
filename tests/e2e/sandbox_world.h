#pragma once
// The end-to-end tests' world: a sandbox of their own on free ports in a temporary state folder, and
// the launcher's stdio host driven through its standard streams under a home of its own. Every wait
// is bounded, and every process started here is ended when its owner goes away.
#include "core/json.h"
#include "platform/files.h"
#include "platform/process.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrel::e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Where the launcher keeps its data under a home.
fs::path storageIn(const fs::path& home);
fs::path runtimeIn(const fs::path& home);
fs::path instanceIn(const fs::path& home, const std::string& packId);

// Runs a program to its end and returns its standard output; throws when it cannot start, fails or
// outlives `limit` (it is killed then).
std::string runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit = 30s);

std::string readFile(const fs::path& path);

// Counted requests: "host path" → number of requests.
using Requests = std::map<std::string, std::int64_t>;

class Sandbox {
  public:
    // Starts the sandbox with its state in `state`, optionally with faults armed from the start.
    explicit Sandbox(const fs::path& state, const std::vector<Json>& faults = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    int port() const { return port_; }
    const fs::path& state() const { return state_; }
    fs::path authority() const { return state_ / "ca.pem"; }

    // One admin request; the reply parsed as JSON (throws when the request fails).
    Json admin(const std::string& method, const std::string& path, const Json& body = nullptr) const;
    // The requests counted since the start or the last reset, without the admin host's own.
    Requests requests() const;
    void resetCounters() const { admin("POST", "/counters/reset"); }
    // Stores a session token for the player where the launcher's sign-in would have stored it.
    void signIn(const fs::path& home, const std::string& nickname) const;
    std::string log() const;

  private:
    fs::path state_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Event {
    Json body;
    Clock::time_point at;
    std::string kind() const { return stringAt(body, "kind").value_or(""); }
};

class HeadlessLauncher {
  public:
    // `extraArguments` go to the stdio host after its usual ones (--save-to, --choose-folder).
    HeadlessLauncher(const Sandbox& sandbox, const fs::path& home, const std::vector<std::string>& extraArguments = {});
    ~HeadlessLauncher();
    HeadlessLauncher(const HeadlessLauncher&) = delete;
    HeadlessLauncher& operator=(const HeadlessLauncher&) = delete;

    // Writes one page action; returns when it was written.
    Clock::time_point send(const Json& action);
    // Reads events until one of `kinds` arrives (returned) or `limit` passes or the output ends
    // (nothing). Everything read is kept in events().
    std::optional<Event> waitFor(const std::set<std::string>& kinds, std::chrono::milliseconds limit);
    // Ends the input and waits for the host to exit on its own, reading the rest of its events. True
    // when it exited with status 0 within `limit`; otherwise it is killed and the result is false.
    bool finish(std::chrono::milliseconds limit);

    const std::vector<Event>& events() const { return events_; }
    // Lines of standard output that were not JSON objects (the host must print nothing else).
    const std::vector<std::string>& strayOutput() const { return stray_; }
    std::string standardError() const;

  private:
    // Reads what is available until `deadline`; false once the output has ended.
    bool readUntil(Clock::time_point deadline, size_t wantEvents);
    void kill();

    ChildProcess process_;
    fs::path errorLog_;
    std::string pending_;
    std::vector<Event> events_;
    size_t cursor_ = 0; // the first event waitFor has not looked at
    std::vector<std::string> stray_;
    bool ended_ = false;
    bool reaped_ = false;
};

} // namespace kavrel::e2e
