#include "runtime/region_ping.h"
#include "platform/files.h"

#include "base/settings.h"
#include "core/crypto.h"
#include "platform/tcp.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

namespace kavrel {

namespace {

using Clock = TcpClock;

// Every length of the packets below is written as a one-byte variable-length integer, which holds
// at most 127; the handshake is the host plus seven bytes.
constexpr size_t kLongestHost = 120;
constexpr size_t kPingPacketSize = 10;
constexpr size_t kReadSize = 65536;

std::uint64_t freshToken() {
    for (;;) {
        std::string bytes = randomBytes(8);
        std::uint64_t token = 0;
        for (unsigned char byte : bytes)
            token = (token << 8) | byte;
        if (token != 0) return token;
    }
}

std::string pingPacket(std::uint64_t token) {
    std::string packet{'\x09', '\x01'};
    for (int shift = 56; shift >= 0; shift -= 8)
        packet.push_back(static_cast<char>((token >> shift) & 0xFF));
    return packet;
}

// Handshake (protocol 763, next state: status), status request, ping. The handshake always names the
// Minecraft port: it is the address a player would type, even when a test serves it on another port.
std::string requestBytes(const std::string& host, const std::string& ping) {
    std::string bytes;
    bytes.push_back(static_cast<char>(host.size() + 7));
    bytes += {'\x00', '\xFB', '\x05'};
    bytes.push_back(static_cast<char>(host.size()));
    bytes += host;
    bytes.push_back(static_cast<char>(RegionPing::kMinecraftPort >> 8));
    bytes.push_back(static_cast<char>(RegionPing::kMinecraftPort & 0xFF));
    bytes += {'\x01', '\x01', '\x00'};
    return bytes + ping;
}

// Sends the request and reads the answer until it ends with the echo of the ping. Only the answer's
// last ten bytes and its length matter, so that is all that is kept.
int exchange(int fd, const std::string& request, const std::string& ping, Clock::time_point deadline) {
    auto ready = Clock::now();
    if (!sendAllTcp(fd, request, deadline)) return RegionPing::kFailed;
    std::string piece(kReadSize, '\0');
    std::string tail;
    size_t received = 0;
    for (;;) {
        std::optional<size_t> count = receiveTcp(fd, piece.data(), piece.size(), deadline);
        // An error, the deadline, or the end of the stream before the echo.
        if (!count || *count == 0) return RegionPing::kFailed;
        received += *count;
        tail.append(piece.data(), *count);
        if (tail.size() > kPingPacketSize) tail.erase(0, tail.size() - kPingPacketSize);
        // Ten bytes alone are not an echo: a real server sends its status response first.
        if (received > kPingPacketSize && tail == ping) {
            std::chrono::duration<double, std::milli> elapsed = Clock::now() - ready;
            return static_cast<int>(std::lround(elapsed.count()));
        }
        if (received > RegionPing::kAnswerLimit) return RegionPing::kFailed;
    }
}

int sampleOnce(const std::string& host, std::uint16_t port) {
    auto deadline = Clock::now() + RegionPing::kSampleBudget;
    if (host.empty() || host.size() > kLongestHost) return RegionPing::kFailed;
    std::string ping = pingPacket(freshToken());
    std::string request = requestBytes(host, ping);
    // Like the platform's own connections, try each address of the host in turn until one accepts.
    for (const TcpAddress& address : resolveTcp(host, port, deadline)) {
        FileDescriptor socket = connectTcp(address, deadline);
        if (socket) return exchange(socket.get(), request, ping, deadline);
        if (Clock::now() >= deadline) break;
    }
    return RegionPing::kFailed;
}

} // namespace

std::vector<std::string> RegionPing::hosts(const Settings& settings) {
    return {settings.moscowHost, settings.asiaHost};
}

int RegionPing::sample(const std::string& host, std::uint16_t port) {
    try {
        return sampleOnce(host, port);
    } catch (...) {
        // Out of threads or memory: the probe says "no answer" rather than failing the desk.
        return kFailed;
    }
}

std::vector<std::vector<int>> RegionPing::measure(const Settings& settings) {
    std::vector<std::string> regions = hosts(settings);
    auto port = static_cast<std::uint16_t>(settings.regionPingPort);
    std::vector<std::vector<int>> results(regions.size());
    std::mutex resultsLock;
    auto measureRegion = [&](size_t index) noexcept {
        std::vector<int> samples;
        try {
            for (int attempt = 0; attempt < kSamplesPerRegion; ++attempt) {
                samples.push_back(sample(regions[index], port));
                if (samples.size() == 2 && samples[0] == kFailed && samples[1] == kFailed) break;
                if (attempt + 1 < kSamplesPerRegion) std::this_thread::sleep_for(kPause);
            }
        } catch (...) {
            // Out of memory between samples: the region keeps the samples it has.
        }
        std::lock_guard lock(resultsLock);
        results[index] = std::move(samples);
    };
    // The first region on a thread of its own, the second on the caller's; should no thread be had,
    // the regions are measured one after the other rather than not at all.
    std::thread first;
    try {
        first = std::thread(measureRegion, 0);
    } catch (...) {
        measureRegion(0);
    }
    for (size_t index = 1; index < regions.size(); ++index)
        measureRegion(index);
    if (first.joinable()) first.join();
    return results;
}

} // namespace kavrel
