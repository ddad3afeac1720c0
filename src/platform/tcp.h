#pragma once
// Plain TCP client connections with a deadline on every step: name lookup, connect, send and receive.
// Sockets are non-blocking and never raise SIGPIPE.
#include "platform/files.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

using TcpClock = std::chrono::steady_clock;

// One resolved address of a host, kept opaque.
struct TcpAddress {
    std::vector<unsigned char> bytes; // a sockaddr of `length` bytes
    int family = 0;
};

// The addresses of `host` for TCP on `port`, in the resolver's order; none when it has no answer by
// the deadline. The resolver has no time-out of its own, so it runs on a thread that may outlive the
// deadline; its late result is dropped.
std::vector<TcpAddress> resolveTcp(const std::string& host, std::uint16_t port, TcpClock::time_point deadline);

// A connected non-blocking socket, or none when this address refuses or the deadline passes.
FileDescriptor connectTcp(const TcpAddress& address, TcpClock::time_point deadline);

// Sends all of `bytes`; false on an error or when the deadline passes first.
bool sendAllTcp(int socket, std::string_view bytes, TcpClock::time_point deadline);

// Receives what has arrived, up to `size` bytes, waiting for it until the deadline: the count, 0 at
// the end of the stream, nothing on an error or when the deadline passed first.
std::optional<size_t> receiveTcp(int socket, char* buffer, size_t size, TcpClock::time_point deadline);

} // namespace kavrel
