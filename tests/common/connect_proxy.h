// A tiny HTTP CONNECT proxy for tests: listens on a free port of 127.0.0.1 and tunnels every
// CONNECT to 127.0.0.1:<target port>, whatever host the request names, so that a client can be
// pointed at a server name that does not resolve and still reach the test server through the
// proxy. It records the targets it was asked for.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace addon::testenv {

// One thread accepts clients and gives each its own tunnel thread, which reads the CONNECT head,
// records the target, connects to the target port and copies bytes both ways. The threads share
// stop_, which ends their loops, and targets_, which mu_ guards.
class ConnectProxy {
 public:
  explicit ConnectProxy(int target_port) : target_port_(target_port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, so the kernel picks a free port, which getsockname reads back
    // below. If either call fails, port() stays 0 and no thread starts.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    threads_.emplace_back([this] { AcceptLoop(); });
  }
  ~ConnectProxy() {
    // Must come before the joins: the loops end only once they see stop_, at the latest after
    // their current 50 ms poll. The listener is closed last because AcceptLoop polls it until
    // then.
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    close(listener_);
  }
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const {
    std::lock_guard<std::mutex> lock(mu_);
    return targets_;
  }

 private:
  bool WaitReadable(int fd) const {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      int n = poll(&p, 1, 50);
      // A hangup or an error also counts as readable, so the caller's next read or accept reports
      // it.
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }

  void AcceptLoop() {
    std::vector<std::thread> tunnels;
    while (WaitReadable(listener_)) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) tunnels.emplace_back([this, client] { Tunnel(client); });
    }
    // Joining here means the destructor's join of the accept thread also waits for every tunnel,
    // so none outlives the object.
    for (std::thread& t : tunnels) t.join();
  }

  void Tunnel(int client) {
    std::string head;
    char buf[16384];
    // The head may arrive in several reads, and the last one may carry bytes beyond the blank
    // line.
    while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(client)) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos || head.rfind("CONNECT ", 0) != 0) {
      close(client);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // For "CONNECT example.com:443 HTTP/1.1" the next space is at 23, so 15 characters from 8
      // are kept: "example.com:443".
      targets_.push_back(head.substr(8, head.find(' ', 8) - 8));
    }
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_port_));
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      static const char kBad[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      (void)!write(client, kBad, sizeof kBad - 1);
      close(server);
      close(client);
      return;
    }
    static const char kOk[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)!write(client, kOk, sizeof kOk - 1);
    // Bytes the client sent right behind its head belong to the tunnel and go to the server first.
    std::string rest = head.substr(end + 4);
    if (!rest.empty()) (void)!write(server, rest.data(), rest.size());
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 50) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        // 1 - i is the opposite side. End of input, an error or a short write on either side ends
        // both directions.
        if (n <= 0 || write(fds[1 - i].fd, buf, size_t(n)) != n) closed = true;
      }
      if (closed) break;
    }
    close(server);
    close(client);
  }

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> targets_;
  std::vector<std::thread> threads_;
};

}  // namespace addon::testenv
