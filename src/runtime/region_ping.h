#pragma once
// The desk's latency probe of the two game-server regions. Each sample is a real Minecraft server list
// ping over TCP: handshake, status request and ping go out in one piece, and the sample is the time
// from the moment the connection is ready until the server has echoed the ping packet. The page
// averages the raw samples itself.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrel {

struct Settings;

// A namespace with its constants and operations; it has no instances and keeps no state.
class RegionPing {
  public:
    RegionPing() = delete;

    static constexpr std::uint16_t kMinecraftPort = 25565;
    // The longest one sample may take, counted from the start of its connection.
    static constexpr std::chrono::milliseconds kSampleBudget{2800};
    // The pause between two samples of one region.
    static constexpr std::chrono::milliseconds kPause{150};
    static constexpr int kSamplesPerRegion = 3;
    // A sample of a probe that failed or took too long.
    static constexpr int kFailed = -1;
    // More answer than any status response needs: the server is not a game server we know.
    static constexpr size_t kAnswerLimit = 2 * 1024 * 1024;

    // The Moscow and the Asia game server, in this order (the order of the result of measure()).
    static std::vector<std::string> hosts(const Settings& settings);

    // Up to three samples for each of hosts(), both regions at the same time, for example
    // [[41, 38, 40], [-1, -1]]: a region whose first two samples fail is given up after those two.
    // Blocks the calling thread for up to about nine seconds; never throws. The port is the
    // setting regionPingPort: the Minecraft port everywhere but in tests and the sandbox, which point
    // the probe at a server of their own.
    static std::vector<std::vector<int>> measure(const Settings& settings);

    // One round trip to `host` in milliseconds, or kFailed. Blocks for at most kSampleBudget plus the
    // time to set up; never throws.
    static int sample(const std::string& host, std::uint16_t port = kMinecraftPort);
};

} // namespace kavrel
