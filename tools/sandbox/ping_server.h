#pragma once
// A Minecraft server-list endpoint on 127.0.0.1: it answers the status handshake with a status
// response and echoes the ping packet, which is all the launcher's region probe asks of a game
// server. A delay before the answer, or no answer at all, can be set for tests.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::sandbox {

class PingServer {
  public:
    // `onConnection` is called once per accepted connection (the request counters).
    PingServer(int port, std::function<void()> onConnection);
    ~PingServer();
    PingServer(const PingServer&) = delete;
    PingServer& operator=(const PingServer&) = delete;

    int port() const { return port_; }
    void configure(long delayMs, bool silent);

  private:
    void acceptLoop();
    void serve(int client);

    int listener_ = -1;
    int port_ = 0;
    std::function<void()> onConnection_;
    std::atomic<long> delayMs_{0};
    std::atomic<bool> silent_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> active_{0};
    std::thread acceptor_;
};

} // namespace kavrel::sandbox
