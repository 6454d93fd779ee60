/*
 * A single thread accepts connections, passes bytes between each client and the target port, and
 * records what each client sent and whether it closed. Sockets live in `links_`, observations in
 * `records_`, and the same index means the same connection in both. The thread alone touches
 * `links_` while it runs, whereas `records_` is guarded by `mu_`, with `changed_` waking the
 * waiting methods after each change.
 */
#include "tests/framework/common/http/watched_relay.h"

#include "tests/framework/common/http/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {
WatchedRelay::WatchedRelay(int target_port) : target_port_(target_port) {
  listen_fd_ = ListenOnLoopback(16, port_);
  thread_ = std::thread([this] { Serve(); });
}

WatchedRelay::~WatchedRelay() {
  stop_ = true;
  thread_.join();
  // After the join no other thread uses the links, so no lock is needed. Sides already closed hold
  // -1 and are skipped.
  for (const Link& link : links_) {
    if (link.client >= 0) ::close(link.client);
    if (link.server >= 0) ::close(link.server);
  }
  ::close(listen_fd_);
}

std::vector<WatchedRelay::Record> WatchedRelay::connections() const {
  std::lock_guard lock(mu_);
  return records_;
}

// Returns false if the limit passes first. The condition is checked before waiting, so an event
// that has already happened is not missed.
bool WatchedRelay::WaitForAccepted(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return records_.size() >= count; });
}

bool WatchedRelay::WaitForClientBytes(std::size_t index, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(
      lock, limit, [&] { return records_.size() > index && !records_[index].from_client.empty(); });
}

bool WatchedRelay::WaitForClosed(std::size_t index, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(
      lock, limit, [&] { return records_.size() > index && records_[index].client_closed; });
}

void WatchedRelay::Serve() {
  char buffer[16384];
  while (!stop_) {
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (const Link& link : links_) {
      fds.push_back({link.client, POLLIN, 0});
      fds.push_back({link.server, POLLIN, 0});  // a negative descriptor is skipped
    }
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    // A connection accepted below has no entry in `fds` yet, so this round handles only the links
    // that were polled. Link i has its client at 1 + 2i and its server at 2 + 2i: link 1 uses
    // entries 3 and 4.
    const std::size_t polled = links_.size();
    if (fds[0].revents & POLLIN) {
      const int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client >= 0) {
        // With target port 0 there is no server side, so the client's bytes are recorded and never
        // answered.
        const int server = target_port_ != 0 ? ConnectToLoopback(target_port_) : -1;
        links_.push_back({client, server});
        std::lock_guard lock(mu_);
        records_.emplace_back();
        changed_.notify_all();
      }
    }
    for (std::size_t i = 0; i < polled; ++i) {
      Link& link = links_[i];
      const pollfd& from_client = fds[1 + 2 * i];
      const pollfd& from_server = fds[2 + 2 * i];
      if (link.client >= 0 && (from_client.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(link.client, buffer, sizeof buffer);
        std::lock_guard lock(mu_);
        if (n <= 0) {
          records_[i].client_closed = true;
          ::close(link.client);
          link.client = -1;
          // Only the sending direction is shut, so the server sees the end of the input and can
          // still send its remaining reply.
          if (link.server >= 0) ::shutdown(link.server, SHUT_WR);
        } else {
          records_[i].from_client.append(buffer, static_cast<std::size_t>(n));
          if (link.server >= 0) (void)!::write(link.server, buffer, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
      }
      if (link.server >= 0 && (from_server.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(link.server, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(link.server);
          link.server = -1;
          if (link.client >= 0) ::shutdown(link.client, SHUT_WR);
        } else if (link.client >= 0) {
          (void)!::write(link.client, buffer, static_cast<std::size_t>(n));
        }
      }
    }
  }
}

}  // namespace testsupport
