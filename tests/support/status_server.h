#pragma once
// A Minecraft status/ping server for tests, on 127.0.0.1 and an ephemeral port. It reads what a
// client sends (handshake, status request, ping), keeps the bytes, and answers each connection as the
// test's script says. Connections are served on threads of their own, at most kMaxConnections at a
// time; the destructor wakes every one of them and joins them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::test {

class StatusServer {
  public:
    enum class Answer {
        pieces,     // the status response in three writes a little apart, then the pong on its own
        together,   // the status response's last part and the pong in one write
        silent,     // reads the request and never answers (until the server stops)
        closeEarly, // reads the request, sends the first part of the status response and closes
        echoOnly,   // sends exactly the ten bytes of the ping packet and closes
        otherToken, // the status response and a pong with a token the client did not send
    };
    // The time `pieces` lets pass between its writes; three such gaps come before the pong.
    static constexpr std::chrono::milliseconds kPieceGap{15};
    static constexpr size_t kMaxConnections = 8;

    struct Request {
        std::string bytes;                           // everything the client sent before the answer
        std::chrono::steady_clock::time_point since; // when the connection was accepted
    };

    // One answer per connection in the order they arrive; the last one serves every later connection.
    explicit StatusServer(std::vector<Answer> script);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The requests of the connections answered so far, in the order they were accepted.
    std::vector<Request> requests() const;
    // Waits until `count` requests have been read (or five seconds have passed).
    bool waitForRequests(size_t count) const;

  private:
    void acceptLoop();
    void serve(int client, Answer answer, size_t index);
    bool stopping() const;

    std::vector<Answer> script_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::thread> handlers_;
    std::vector<Request> requests_;
    size_t active_ = 0;
    bool stopping_ = false;
};

} // namespace kavrel::test
