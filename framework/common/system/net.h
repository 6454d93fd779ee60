// Sockets' readiness, for the HTTP client's idle connections and the c-ares driver's waits. The
// sockets belong to their callers (Boost.Asio, c-ares); the seam only looks at them.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace sys {

/// A socket someone else owns, by its native handle (a descriptor on POSIX systems, a SOCKET on
/// Windows); never closed here. Both systems' "none" is -1 (Windows' INVALID_SOCKET).
class Socket {
 public:
  Socket() = default;
  explicit Socket(std::intptr_t native) : native_(native) {}
  bool valid() const { return native_ != -1; }
  std::intptr_t native() const { return native_; }

 private:
  std::intptr_t native_ = -1;
};

/// Whether the server has closed (or reset) its side of the connected socket; data waiting to
/// be read is not a close.
bool PeerClosed(Socket socket);
/// Whether the connected socket has nothing to be read and its peer has neither closed nor
/// reset it.
bool SocketQuiet(Socket socket);

/// A socket to wait on, what for, and (after WaitSockets) what it is ready for. A socket that
/// failed or whose peer hung up counts as readable, so that its reader sees why.
struct SocketWait {
  Socket socket;
  bool read = false;
  bool write = false;
  bool readable = false;
  bool writable = false;
};
/// Waits until one of `sockets` is ready as asked, or `timeout` has passed (none given: just
/// the wait); true when one is ready, each marked.
bool WaitSockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout);

}  // namespace sys
