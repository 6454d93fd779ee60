// Sockets' readiness on Windows, through Winsock.
#include <winsock2.h>

#include <vector>

#include "framework/common/system/net.h"
#include "framework/common/system/windows/internal.h"

namespace sys {
namespace windows {

// Winsock is started once, before the first call that needs it (Boost.Asio starts it too, for
// its own objects).
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace windows

bool PeerClosed(Socket socket) {
  // Windows has no POLLRDHUP: a socket that is readable is closed when a peek finds nothing.
  const SOCKET s = static_cast<SOCKET>(socket.native());
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR)) != 0) return true;
  if ((p.revents & POLLRDNORM) == 0) return false;
  char byte = 0;
  const int got = ::recv(s, &byte, 1, MSG_PEEK);
  return got == 0 || (got < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

bool SocketQuiet(Socket socket) {
  WSAPOLLFD p{static_cast<SOCKET>(socket.native()), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, 0) == 0;
}

bool WaitSockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
  if (!windows::StartWinsock()) return false;
  std::vector<WSAPOLLFD> polled;
  polled.reserve(sockets.size());
  for (const SocketWait& wait : sockets) {
    SHORT events = 0;
    if (wait.read) events |= POLLRDNORM;
    if (wait.write) events |= POLLWRNORM;
    polled.push_back(WSAPOLLFD{static_cast<SOCKET>(wait.socket.native()), events, 0});
  }
  // WSAPoll takes no empty set: then it is only the wait.
  if (polled.empty()) {
    ::Sleep(static_cast<DWORD>(timeout.count()));
    return false;
  }
  if (::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(timeout.count())) <=
      0) {
    return false;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].readable = (polled[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0;
    sockets[i].writable = (polled[i].revents & POLLWRNORM) != 0;
  }
  return true;
}

}  // namespace sys
