#include "runtime/region_ping.h"

#include "base/settings.h"
#include "core/crypto.h"
#include "core/fs.h"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace kavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Every length of the packets below is written as a one-byte variable-length integer, which holds
// at most 127; the handshake is the host plus seven bytes.
constexpr size_t kLongestHost = 120;
constexpr size_t kPingPacketSize = 10;
constexpr size_t kReadSize = 65536;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE on the socket instead
#endif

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

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events` (or has an error or hang-up to report, which the next
// call on it discovers). False when the deadline passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Whatever arrives after the budget is spent does not count, not even if it is already here.
        if (Clock::now() >= deadline) return false;
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

// The resolver has no time-out of its own and can hang for many seconds when name servers do not
// answer, so it runs on a thread of its own that may outlive the sample; its result is then dropped.
std::vector<Address> resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::vector<Address> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        std::vector<Address> found;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) == 0) {
            for (addrinfo* entry = list; entry; entry = entry->ai_next) {
                if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
                Address address;
                std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
                address.length = entry->ai_addrlen;
                address.family = entry->ai_family;
                found.push_back(address);
            }
            ::freeaddrinfo(list);
        }
        std::lock_guard lock(lookup->mutex);
        lookup->addresses = std::move(found);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) return {};
    return std::move(lookup->addresses);
}

// A connected non-blocking socket, or none when this address refuses or the deadline passes.
FileDescriptor connectTo(const Address& address, Clock::time_point deadline) {
    FileDescriptor socket(::socket(address.family, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) return {};
    ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
    int flags = ::fcntl(socket.get(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) return {};
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
        return socket;
    if (errno != EINPROGRESS && errno != EINTR) return {};
    if (!waitFor(socket.get(), POLLOUT, deadline)) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0) return {};
    return socket;
}

bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, kSendFlags);
        if (count > 0) {
            sent += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Sends the request and reads the answer until it ends with the echo of the ping. Only the answer's
// last ten bytes and its length matter, so that is all that is kept.
int exchange(int fd, const std::string& request, const std::string& ping, Clock::time_point deadline) {
    auto ready = Clock::now();
    if (!sendAll(fd, request, deadline)) return RegionPing::kFailed;
    std::string piece(kReadSize, '\0');
    std::string tail;
    size_t received = 0;
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) return RegionPing::kFailed;
        ssize_t count = ::recv(fd, piece.data(), piece.size(), 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count <= 0) return RegionPing::kFailed; // an error, or the end of the stream before the echo
        received += static_cast<size_t>(count);
        tail.append(piece.data(), static_cast<size_t>(count));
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
    for (const Address& address : resolve(host, port, deadline)) {
        FileDescriptor socket = connectTo(address, deadline);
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
