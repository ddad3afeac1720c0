#include "ping_server.h"

#include "core/errors.h"
#include "core/json.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel::sandbox {

namespace {

constexpr int kMaxConnections = 16;

void putVarInt(std::string& out, std::uint32_t value) {
    do {
        unsigned char byte = value & 0x7f;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value);
}

// Reads one VarInt at `at`; false when the buffer ends first (or it is longer than five bytes).
bool readVarInt(const std::string& buffer, size_t& at, std::uint32_t& value) {
    value = 0;
    for (int shift = 0, i = 0; i < 5; ++i, shift += 7) {
        if (at >= buffer.size()) return false;
        auto byte = static_cast<unsigned char>(buffer[at++]);
        value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

std::string statusResponse() {
    Json status{{"version", {{"name", "1.20.1"}, {"protocol", 763}}},
                {"players", {{"max", 200}, {"online", 7}, {"sample", Json::array()}}},
                {"description", {{"text", "Kavrel sandbox"}}}};
    std::string text = status.dump();
    std::string payload;
    payload.push_back('\0');
    putVarInt(payload, static_cast<std::uint32_t>(text.size()));
    payload += text;
    std::string packet;
    putVarInt(packet, static_cast<std::uint32_t>(payload.size()));
    return packet + payload;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

PingServer::PingServer(int port, std::function<void()> onConnection)
    : onConnection_(std::move(onConnection)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throwErrno("ping server socket");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        int code = errno;
        ::close(listener_);
        throwErrno(code, "127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

PingServer::~PingServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listener_);
    while (active_ > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void PingServer::configure(long delayMs, bool silent) {
    delayMs_ = delayMs;
    silent_ = silent;
}

void PingServer::acceptLoop() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (onConnection_) onConnection_();
        if (active_ >= kMaxConnections) {
            ::close(client);
            continue;
        }
        ++active_;
        std::thread([this, client] {
            serve(client);
            ::close(client);
            --active_;
        }).detach();
    }
}

void PingServer::serve(int client) {
    std::string buffer;
    size_t at = 0;
    bool statusState = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
        // Parse every complete packet in the buffer, then read more.
        for (;;) {
            size_t start = at;
            std::uint32_t length = 0;
            if (!readVarInt(buffer, at, length) || buffer.size() - at < length) {
                at = start;
                break;
            }
            std::string packet = buffer.substr(at, length);
            at += length;
            if (packet.empty()) return;
            size_t inner = 1;
            char id = packet[0];
            if (!statusState) {
                // Handshake: protocol, address, port, next state; only the status state is served.
                std::uint32_t ignored = 0;
                if (id != 0 || !readVarInt(packet, inner, ignored)) return;
                statusState = static_cast<unsigned char>(packet.back()) == 1;
                if (!statusState) return;
                continue;
            }
            if (silent_) continue;
            if (long delay = delayMs_; delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            if (id == 0 && packet.size() == 1) {
                if (!sendAll(client, statusResponse())) return;
            } else if (id == 1 && packet.size() == 9) {
                std::string pong = buffer.substr(start, at - start);
                sendAll(client, pong);
                return;
            } else {
                return;
            }
        }
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<size_t>(n));
        if (buffer.size() > 65536) return;
    }
}

} // namespace kavrel::sandbox
