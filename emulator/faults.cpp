#include "emulator/faults.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "emulator/context.h"
#include "emulator/errors.h"

namespace emulator {
namespace {

// A stalled request is let go after this long even if its client never gives up.
constexpr std::chrono::minutes kLongestStall{5};

// "127.0.0.1:PORT" of one end of a socket; empty when it is not an IPv4 socket.
std::string EndOf(int fd, bool peer) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  auto* any = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(fd, any, &len) : ::getsockname(fd, any, &len)) != 0 ||
      addr.sin_family != AF_INET) {
    return {};
  }
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

// The socket of the connection `req` came on, or -1. Over TLS the request knows it; without
// TLS the library does not tell, so it is the open socket whose two ends are the request's.
int ConnectionSocket(const httplib::Request& req) {
  if (req.ssl != nullptr) return SSL_get_fd(req.ssl);
  const std::string local = req.local_addr + ":" + std::to_string(req.local_port);
  const std::string remote = req.remote_addr + ":" + std::to_string(req.remote_port);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (!WholeNumber(name, 0, 1 << 30, fd)) continue;
    if (EndOf(fd, false) == local && EndOf(fd, true) == remote) return fd;
  }
  return -1;
}

// Closes the connection on `fd` without a word. The library still writes its reply and reads
// the next request on the descriptor: it now names /dev/null, which swallows the reply and
// reads as the end of the connection, so the library closes it as after any client that left.
void Drop(int fd) {
  if (fd < 0) return;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || ::dup2(null, fd) < 0) ::shutdown(fd, SHUT_RDWR);
  if (null >= 0) ::close(null);
}

// Waits, sending nothing, until the client closes its end (or sends anything more).
void Stall(int fd) {
  if (fd < 0) return;
  const auto until = std::chrono::steady_clock::now() + kLongestStall;
  pollfd watched{fd, POLLIN | POLLRDHUP, 0};
  while (std::chrono::steady_clock::now() < until) {
    if (::poll(&watched, 1, 100) != 0) break;
  }
}

}  // namespace

veyra::Result<Fault> ParseFault(std::string_view text) {
  auto bad = [&](std::string_view why) {
    return veyra::Fail("\"" + std::string(text) + "\": " + std::string(why));
  };
  std::string_view parts[3];
  std::string_view rest = text;
  for (auto& part : parts) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return bad("it needs METHOD:PATH:COUNT:WHAT");
    part = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  Fault fault;
  fault.method = std::string(parts[0]);
  if (fault.method.empty() ||
      (fault.method != "*" &&
       fault.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)) {
    return bad("METHOD must be a method such as GET, or *");
  }
  fault.path_prefix = std::string(parts[1]);
  if (!fault.path_prefix.starts_with("/")) return bad("PATH must begin with /");
  if (!WholeNumber(parts[2], 1, 1000000, fault.count)) {
    return bad("COUNT must be a whole number from 1 to 1000000");
  }
  if (rest == "close") {
    fault.action = Fault::Action::kClose;
  } else if (rest == "stall") {
    fault.action = Fault::Action::kStall;
  } else {
    const auto slash = rest.find('/');
    if (!WholeNumber(rest.substr(0, slash), 400, 599, fault.status)) {
      return bad("WHAT must be close, stall, or a status from 400 to 599");
    }
    if (slash != std::string_view::npos) {
      fault.retry_after = std::string(rest.substr(slash + 1));
      const bool printable = std::all_of(fault.retry_after.begin(), fault.retry_after.end(),
                                         [](char c) { return c >= 0x20 && c < 0x7f; });
      if (fault.retry_after.empty() || !printable) {
        return bad("the Retry-After value after / must be printable text");
      }
    }
  }
  return fault;
}

bool Faults::Apply(const httplib::Request& req, httplib::Response& res) {
  Fault chosen;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
      return f.count > 0 && (f.method == "*" || f.method == req.method) &&
             req.path.starts_with(f.path_prefix);
    });
    if (it == faults_.end()) return false;
    --it->count;
    chosen = *it;
  }
  switch (chosen.action) {
    case Fault::Action::kStatus:
      ServiceError(res, chosen.status, "The emulator was asked to fail this request (--fault)");
      if (!chosen.retry_after.empty()) res.set_header("Retry-After", chosen.retry_after);
      break;
    case Fault::Action::kStall:
    case Fault::Action::kClose: {
      const int fd = ConnectionSocket(req);
      if (chosen.action == Fault::Action::kStall) Stall(fd);
      Drop(fd);
      res.status = 500;  // what the log shows; the client sees no reply
      res.set_header("Connection", "close");
      break;
    }
  }
  return true;
}

}  // namespace emulator
