/*
 * One thread accepts clients and serves them in turn: it reads a request head, stores it, connects
 * to the target port, answers and then relays until a side closes. A second client waits until the
 * first tunnel ends. The stored heads are shared with the test's thread under `mu_`.
 */
#include "tests/framework/common/http/tunnel_proxy.h"

#include "tests/framework/common/http/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {
TunnelProxy::TunnelProxy(int target_port, std::string after_reply)
    : target_port_(target_port), after_reply_(std::move(after_reply)) {
  // Listening starts before the thread does, so `port_` is set and `url()` usable once the
  // constructor returns.
  listen_fd_ = ListenOnLoopback(4, port_);
  thread_ = std::thread([this] { Serve(); });
}

TunnelProxy::~TunnelProxy() {
  // The loops look at the flag at least every 50 ms while idle; the listening socket is closed
  // only after the join, as the thread still polls it.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string TunnelProxy::url() const {
  return "http://u%3A1:p@127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> TunnelProxy::heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

void TunnelProxy::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept(listen_fd_, nullptr, nullptr);
    if (client < 0) continue;
    std::string head;
    // Reading byte by byte stops exactly at the blank line, leaving any tunnel bytes for Relay.
    char byte;
    while (!head.ends_with("\r\n\r\n") && ::read(client, &byte, 1) == 1) head += byte;
    {
      std::lock_guard lock(mu_);
      heads_.push_back(head);
    }
    const int server = ConnectToLoopback(target_port_);
    if (server >= 0) {
      // The reply and whatever follows it leave in one write, so that they arrive together.
      const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n" + after_reply_;
      (void)!::write(client, ok.data(), ok.size());
      Relay(client, server);
    }
    if (server >= 0) ::close(server);
    ::close(client);
  }
}

// Copies bytes both ways until either side closes.
void TunnelProxy::Relay(int a, int b) {
  char buffer[16384];
  while (!stop_) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0 || ::write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n) return;
    }
  }
}

}  // namespace testsupport
