// Test support: a loopback TCP proxy to the test PostgreSQL that stops
// forwarding on demand, as a network that stops carrying packets (the
// connection stays open and nothing answers).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace testing_util {

// A listening socket on a free loopback port.
inline int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 16) != 0)
    return -1;
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Forwards one loopback port to the test PostgreSQL until Stall(): from then
// on it reads what the client sends (and counts it) but forwards nothing in
// either direction, as a network that stops carrying packets.
class StallingProxy {
 public:
  explicit StallingProxy(int target_port) : target_(target_port) {
    listen_fd_ = Listen(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~StallingProxy() {
    done_ = true;
    thread_.join();
    close(listen_fd_);
  }
  int port() const { return port_; }
  void Stall() { stalled_ = true; }
  // Bytes the client sent after the stall.
  int64_t held() const { return held_; }

 private:
  void Run() {
    std::vector<std::pair<int, int>> pairs;
    std::vector<char> buf(65536);
    while (!done_) {
      std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
      for (auto [a, b] : pairs) fds.push_back({a, POLLIN, 0}), fds.push_back({b, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      const size_t polled = pairs.size();  // a pair accepted below has no entry in fds yet
      if (fds[0].revents & POLLIN) {
        int client = accept(listen_fd_, nullptr, nullptr);
        int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(target_));
        connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        pairs.push_back({client, server});
      }
      for (size_t i = 0; i < polled; ++i) {
        for (int side = 0; side < 2; ++side) {
          const pollfd& p = fds[1 + 2 * i + side];
          if (!(p.revents & (POLLIN | POLLHUP))) continue;
          const int from = side == 0 ? pairs[i].first : pairs[i].second;
          const int to = side == 0 ? pairs[i].second : pairs[i].first;
          if (stalled_) {
            // Held: the client's bytes are taken and dropped, the server's left unread.
            if (side == 0) {
              ssize_t n = read(from, buf.data(), buf.size());
              if (n > 0) held_ += n;
            }
            continue;
          }
          ssize_t n = read(from, buf.data(), buf.size());
          if (n > 0) (void)!write(to, buf.data(), static_cast<size_t>(n));
        }
      }
    }
    for (auto [a, b] : pairs) close(a), close(b);
  }

  int target_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false}, stalled_{false};
  std::atomic<int64_t> held_{0};
  std::thread thread_;
};

}  // namespace testing_util
