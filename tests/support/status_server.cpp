#include "support/status_server.h"

#include "platform/files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel::test {

namespace {

using namespace std::chrono_literals;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// A client that sends more than this before its ping is not the probe.
constexpr size_t kRequestLimit = 4096;
constexpr auto kReadLimit = 5s;

std::string varInt(std::uint32_t value) {
    std::string bytes;
    do {
        auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        bytes.push_back(static_cast<char>(value ? (low | 0x80) : low));
    } while (value);
    return bytes;
}

// The length of the complete packets at the start of `bytes` once it holds `count` of them; 0 while
// it does not.
size_t completePackets(const std::string& bytes, int count) {
    size_t at = 0;
    for (int packet = 0; packet < count; ++packet) {
        std::uint32_t length = 0;
        int shift = 0;
        for (;;) {
            if (at >= bytes.size() || shift > 28) return 0;
            auto byte = static_cast<unsigned char>(bytes[at++]);
            length |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            shift += 7;
            if (!(byte & 0x80)) break;
        }
        at += length;
        if (at > bytes.size()) return 0;
    }
    return at;
}

// A status response as a server sends it: long enough that its lengths take two bytes.
std::string statusResponse() {
    std::string json = R"({"version":{"name":"1.20.1","protocol":763},"players":{"max":200,"online":17},)"
                       R"("description":{"text":"Kavrel Games · test server)" +
                       std::string(300, '.') + R"("}})";
    std::string body = std::string(1, '\x00') + varInt(static_cast<std::uint32_t>(json.size())) + json;
    return varInt(static_cast<std::uint32_t>(body.size())) + body;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count =
            retryingInterrupts([&] { return ::send(fd, bytes.data() + sent, bytes.size() - sent, kSendFlags); });
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

StatusServer::StatusServer(std::vector<Answer> script) : script_(std::move(script)) {
    if (script_.empty()) throw std::invalid_argument("StatusServer needs at least one answer");
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("StatusServer: socket failed");
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int fds[2];
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener_, 16) < 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) < 0 || ::pipe(fds) < 0) {
        ::close(listener_);
        throw std::runtime_error("StatusServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    acceptor_ = std::thread([this] { acceptLoop(); });
}

StatusServer::~StatusServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The pipe stays readable from now on, so every poll of every handler wakes.
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeWrite_, &byte, 1);
    acceptor_.join();
    for (auto& handler : handlers_)
        handler.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::vector<StatusServer::Request> StatusServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool StatusServer::waitForRequests(size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
        size_t read = 0;
        for (const auto& request : requests_)
            read += request.bytes.empty() ? 0 : 1;
        return read >= count;
    });
}

bool StatusServer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void StatusServer::acceptLoop() {
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (retryingInterrupts([&] { return ::poll(entries, 2, -1); }) < 0) return;
        if (entries[1].revents) return;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        if (active_ >= kMaxConnections) {
            ::close(client);
            continue;
        }
        size_t index = requests_.size();
        Answer answer = script_[std::min(index, script_.size() - 1)];
        requests_.push_back({"", std::chrono::steady_clock::now()});
        ++active_;
        handlers_.emplace_back([this, client, answer, index] { serve(client, answer, index); });
    }
}

void StatusServer::serve(int client, Answer answer, size_t index) {
    int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // Waits for the client to send something or close, the server to stop, or the time to run out.
    auto clientReadable = [&](std::chrono::milliseconds limit) {
        pollfd entries[2] = {{client, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int ready = ::poll(entries, 2, static_cast<int>(limit.count()));
        return ready > 0 && !entries[1].revents && entries[0].revents;
    };

    std::string request;
    char buffer[1024];
    while (completePackets(request, 3) == 0 && request.size() < kRequestLimit &&
           clientReadable(std::chrono::duration_cast<std::chrono::milliseconds>(kReadLimit))) {
        ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<size_t>(count));
    }
    {
        std::lock_guard lock(mutex_);
        requests_[index].bytes = request;
        changed_.notify_all();
    }

    std::string ping = request.size() >= 10 ? request.substr(request.size() - 10) : std::string(10, '\0');
    std::string status = statusResponse();
    size_t third = status.size() / 3;
    bool holdOpen = true;
    switch (answer) {
    case Answer::pieces:
        for (size_t part = 0; part < 3 && !stopping(); ++part) {
            sendAll(client, status.substr(part * third, part == 2 ? std::string::npos : third));
            std::this_thread::sleep_for(kPieceGap);
        }
        sendAll(client, ping);
        break;
    case Answer::together:
        sendAll(client, status.substr(0, third));
        sendAll(client, status.substr(third) + ping);
        break;
    case Answer::silent:
        break;
    case Answer::closeEarly:
        sendAll(client, status.substr(0, third));
        holdOpen = false;
        break;
    case Answer::echoOnly:
        sendAll(client, ping);
        holdOpen = false;
        break;
    case Answer::otherToken:
        ping.back() = static_cast<char>(ping.back() ^ 0x5A);
        sendAll(client, status + ping);
        holdOpen = false;
        break;
    }
    // Keep the connection until the client is done with it, so that it never sees an end of stream
    // the answer did not ask for.
    while (holdOpen && clientReadable(std::chrono::hours(1))) {
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
    }
    ::close(client);
    std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_all();
}

} // namespace kavrel::test
