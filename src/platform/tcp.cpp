#include "platform/tcp.h"
#include "platform/files.h"

#include <cerrno>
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

namespace kavrel {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0; // macOS: SO_NOSIGPIPE on the socket instead
#endif

int millisecondsLeft(TcpClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TcpClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events` (or has an error or hang-up to report, which the next
// call on it discovers). False when the deadline passed first.
bool waitFor(int fd, short events, TcpClock::time_point deadline) {
    for (;;) {
        // Whatever arrives after the budget is spent does not count, not even if it is already here.
        if (TcpClock::now() >= deadline) return false;
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

} // namespace

std::vector<TcpAddress> resolveTcp(const std::string& host, std::uint16_t port, TcpClock::time_point deadline) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::vector<TcpAddress> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        std::vector<TcpAddress> found;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) == 0) {
            for (addrinfo* entry = list; entry; entry = entry->ai_next) {
                if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
                const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
                found.push_back({{bytes, bytes + entry->ai_addrlen}, entry->ai_family});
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

FileDescriptor connectTcp(const TcpAddress& address, TcpClock::time_point deadline) {
    FileDescriptor socket(::socket(address.family, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) return {};
    ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
    int flags = ::fcntl(socket.get(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) return {};
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    sockaddr_storage storage{};
    std::memcpy(&storage, address.bytes.data(), address.bytes.size());
    const auto length = static_cast<socklen_t>(address.bytes.size());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&storage), length) == 0) return socket;
    if (errno != EINPROGRESS && errno != EINTR) return {};
    if (!waitFor(socket.get(), POLLOUT, deadline)) return {};
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) < 0 || error != 0) return {};
    return socket;
}

bool sendAllTcp(int socket, std::string_view bytes, TcpClock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t count = retryingInterrupts([&] { return ::send(socket, bytes.data(), bytes.size(), kSendFlags); });
        if (count > 0) {
            bytes.remove_prefix(static_cast<size_t>(count));
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<size_t> receiveTcp(int socket, char* buffer, size_t size, TcpClock::time_point deadline) {
    for (;;) {
        if (!waitFor(socket, POLLIN, deadline)) return std::nullopt;
        ssize_t count = retryingInterrupts([&] { return ::recv(socket, buffer, size, 0); });
        if (count >= 0) return static_cast<size_t>(count);
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    }
}

} // namespace kavrel
