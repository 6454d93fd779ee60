// Name lookups with c-ares. It reads the system's files itself (/etc/hosts, /etc/resolv.conf)
// and asks the DNS servers itself; what it would read differently from the C library (the order
// and actions of "hosts:" in /etc/nsswitch.conf, the limits of resolv.conf's "options") is read
// here, as the C library reads it (resolver_conf.h), so a lookup never loads a module of the
// system's C library, and it can be stopped at any point: the time limit and the cancellation
// end it like any other wait. Each lookup has a channel of its own, so lookups on several
// threads run at once; the IPv4 and IPv6 questions of one lookup go out together.
#include <ares.h>

#include <cstring>
#include <mutex>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/http/lookup.h"
#include "framework/common/http/resolver_conf.h"
#include "framework/common/system/net.h"
#include "framework/common/system/seams.h"

namespace http::detail {
namespace {

struct Answer {
  bool done = false;
  std::vector<tcp::endpoint> found;
};

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* info) {
  auto* answer = static_cast<Answer*>(arg);
  answer->done = true;
  if (info == nullptr) return;
  if (status == ARES_SUCCESS) {
    for (const ares_addrinfo_node* node = info->nodes; node != nullptr; node = node->ai_next) {
      if (node->ai_family != AF_INET && node->ai_family != AF_INET6) continue;
      if (node->ai_addrlen > sizeof(sockaddr_in6)) continue;
      tcp::endpoint endpoint;
      std::memcpy(endpoint.data(), node->ai_addr, node->ai_addrlen);
      answer->found.push_back(endpoint);
    }
  }
  ares_freeaddrinfo(info);
}

// A channel destroyed at the end of its scope; destroying one ends its pending lookup, whose
// answer is then given (ARES_EDESTRUCTION): the Answer must outlive it.
struct Channel {
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    if (channel != nullptr) ares_destroy(channel);
  }
  ares_channel channel = nullptr;
};

// The file's text; empty when it cannot be read.
std::string TextOf(const std::string& path) {
  auto text = file_helpers::ReadFile(path);
  return text ? std::move(*text) : std::string();
}

// A failure of the resolver itself, with c-ares's word for it.
LookupFailure ResolverFailed(int status) {
  return LookupFailure(Interrupt::kNone,
                       std::string("the resolver could not start: ") + ares_strerror(status));
}

}  // namespace

std::expected<std::vector<tcp::endpoint>, LookupFailure> Lookup(const std::string& host,
                                                                const std::string& port,
                                                                const Limits& limits) {
  static std::once_flag once;
  static int library = ARES_SUCCESS;
  std::call_once(once, [] { library = ares_library_init(ARES_LIB_INIT_ALL); });
  if (library != ARES_SUCCESS) return std::unexpected(ResolverFailed(library));

  // The answer outlives the channel: destroying a channel whose lookup is still pending (the
  // time limit, a cancellation) gives that lookup its answer.
  Answer answer;
  Channel channel;
  ares_options options{};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  const ResolverTries tries =
      ResolverTriesOf(TextOf("/etc/resolv.conf"), sys::Getenv("RES_OPTIONS"));
  options.timeout = tries.timeout_ms;
  options.tries = tries.tries;
  const auto lookups =
      HostsLookups(TextOf("/etc/nsswitch.conf"), file_helpers::FileExists("/etc/hosts"));
  if (lookups && lookups->empty()) return std::unexpected(Interrupt::kNone);
  std::string order = lookups.value_or("");
  if (lookups) {
    options.lookups = order.data();
    mask |= ARES_OPT_LOOKUPS;
  }
  if (const int status = ares_init_options(&channel.channel, &options, mask);
      status != ARES_SUCCESS) {
    return std::unexpected(ResolverFailed(status));
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = ARES_AI_NUMERICSERV;
  // An answer from the hosts file comes before this call returns.
  ares_getaddrinfo(channel.channel, host.c_str(), port.c_str(), &hints, OnAnswer, &answer);

  using namespace std::chrono_literals;
  while (!answer.done) {
    // Short slices while a cancellation may come, so that it takes effect promptly.
    Clock::duration slice = limits.cancel != nullptr ? Clock::duration(10ms) : Clock::duration(1s);
    if (limits.deadline) {
      slice = std::clamp(*limits.deadline - Clock::now(), Clock::duration(0), slice);
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
    timeval most{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    timeval wait{};
    const timeval* until = ares_timeout(channel.channel, &most, &wait);
    // The channel's sockets.
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.channel, sockets, ARES_GETSOCK_MAXNUM);
    sys::SocketWait waits[ARES_GETSOCK_MAXNUM];
    std::size_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const bool read = ARES_GETSOCK_READABLE(bits, i);
      const bool write = ARES_GETSOCK_WRITABLE(bits, i);
      if (read || write) waits[count++] = sys::SocketWait{sys::Socket(sockets[i]), read, write};
    }
    const int ms = static_cast<int>(until->tv_sec * 1000 + (until->tv_usec + 999) / 1000);
    if (sys::WaitSockets(std::span(waits, count), std::chrono::milliseconds(ms))) {
      for (std::size_t i = 0; i < count && !answer.done; ++i) {
        const bool in = waits[i].readable;
        const bool out = waits[i].writable;
        if (in || out) {
          const auto fd = static_cast<ares_socket_t>(waits[i].socket.native());
          ares_process_fd(channel.channel, in ? fd : ARES_SOCKET_BAD, out ? fd : ARES_SOCKET_BAD);
        }
      }
    }
    // Retries and timeouts of the channel's own.
    if (!answer.done) ares_process_fd(channel.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    if (answer.done) break;
    if (limits.cancel != nullptr && limits.cancel->load())
      return std::unexpected(Interrupt::kCancel);
    if (limits.deadline && Clock::now() >= *limits.deadline) {
      return std::unexpected(Interrupt::kDeadline);
    }
  }
  if (answer.found.empty()) return std::unexpected(Interrupt::kNone);
  return std::move(answer.found);
}

}  // namespace http::detail
