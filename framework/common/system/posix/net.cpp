// Sockets' readiness on POSIX systems.
#include <poll.h>

#include <vector>

#include "framework/common/system/net.h"

namespace sys {

bool PeerClosed(Socket socket) {
  // POLLRDHUP is Linux's; elsewhere a close shows as POLLHUP only once both sides are shut.
  pollfd p{static_cast<int>(socket.native()), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool SocketQuiet(Socket socket) {
  pollfd p{static_cast<int>(socket.native()), POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0;
}

bool WaitSockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
  // poll, unlike select, takes any descriptor number.
  std::vector<pollfd> polled;
  polled.reserve(sockets.size());
  for (const SocketWait& wait : sockets) {
    short events = 0;
    if (wait.read) events |= POLLIN;
    if (wait.write) events |= POLLOUT;
    polled.push_back(pollfd{static_cast<int>(wait.socket.native()), events, 0});
  }
  if (::poll(polled.data(), static_cast<nfds_t>(polled.size()), static_cast<int>(timeout.count())) <=
      0) {
    return false;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].readable = (polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    sockets[i].writable = (polled[i].revents & POLLOUT) != 0;
  }
  return true;
}

}  // namespace sys
