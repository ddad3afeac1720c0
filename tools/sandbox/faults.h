#pragma once
// Faults on request and request counters: what the end-to-end tests use to make the online world
// misbehave and to see what the launcher asked for. Both are in memory only; a restart clears them.
#include "core/json.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::sandbox {

// One fault, given as a JSON object:
//   {"host": "kavrel.localhost", "path": "/kavrelgames/packs-private/" (a prefix; absent: every path),
//    "kind": "status" | "redirect" | "slow" | "stall" | "drop",
//    "status": 503, "error": "unavailable" (status: the reply's code and its "error" text),
//    "location": "https://..." (redirect; "status" 302 unless given),
//    "bytesPerSecond": 4096 (slow), "afterBytes": 1024 (stall, drop: body bytes sent first),
//    "seconds": 30 (stall: how long the connection hangs before it is closed),
//    "times": 2 (how many requests it hits; absent: all of them)}
struct Fault {
    enum class Kind { status, redirect, slow, stall, drop };
    int id = 0;
    std::string host;
    std::string path;
    Kind kind = Kind::status;
    int status = 503;
    std::string error = "unavailable";
    std::string location;
    std::uint64_t bytesPerSecond = 4096;
    std::uint64_t afterBytes = 0;
    double seconds = 30;
    std::optional<int> times;

    // Throws std::invalid_argument with the reason for a malformed description.
    static Fault parse(const Json& description);
    Json describe() const;
    // Whether the fault changes how a body is sent rather than replacing the reply.
    bool shapesBody() const { return kind == Kind::slow || kind == Kind::stall || kind == Kind::drop; }
};

class FaultTable {
  public:
    int add(Fault fault);
    void clear();
    Json describe() const;
    // The first fault that matches, counted as used (an exhausted fault is removed).
    std::optional<Fault> take(const std::string& host, const std::string& path);

  private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    int nextId_ = 1;
};

class RequestCounters {
  public:
    void count(const std::string& host, const std::string& path);
    // {"counts": {"host path": n}, "total": n}
    Json describe() const;
    void reset();

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> counts_;
    std::uint64_t total_ = 0;
};

} // namespace kavrel::sandbox
