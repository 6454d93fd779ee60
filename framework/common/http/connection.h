// A connection of the HTTP client and the waits on it. Each connection has an I/O context of its
// own, so it can be opened on one thread and used on another. Every wait runs that context in
// short slices, so that the time limit and the cancellation flag end it promptly: ending it
// closes the socket, which completes the pending operation. Included by the client's own
// sources only (it brings Boost.Asio and Beast).
#pragma once

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "framework/common/http/http.h"
#include "framework/common/http/target.h"

namespace http::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

/// One connection: the socket, TLS over it for https, and the bytes read but not yet parsed.
struct Connection {
  void Close() {
    ErrorCode ignored;
    socket.close(ignored);
  }

  asio::io_context io{1};  // declared first, destroyed last
  std::string key;         // where it leads and how it was set up
  tcp::socket socket{io};
  std::shared_ptr<asio::ssl::context> tls_context;
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;  // set for https
  boost::beast::flat_buffer buffer;
};

/// What may end a wait early.
struct Limits {
  std::optional<Clock::time_point> deadline;
  const std::atomic<bool>* cancel = nullptr;
};

enum class Interrupt { kNone, kDeadline, kCancel };

/// The cause an interruption reports.
Cause Interrupted(Interrupt why);
/// The same for an interruption before the request began to go out: running out of time
/// there leaves the request unsent; a cancellation stays final.
Cause InterruptedBeforeSending(Interrupt why);

/// Starts an operation with `start(handler)` and runs the connection's context until it
/// completes or is interrupted; an interruption calls `abort` (which closes what the operation
/// waits on) and waits for the operation to finish.
template <class Start, class Abort>
Interrupt Await(Connection& conn, const Limits& limits, ErrorCode& ec, Start&& start,
                Abort&& abort) {
  using namespace std::chrono_literals;
  asio::io_context& io = conn.io;
  bool done = false;
  io.restart();
  start([&done, &ec](const ErrorCode& e, auto&&...) {
    ec = e;
    done = true;
  });
  Interrupt why = Interrupt::kNone;
  while (!done) {
    // Short slices while a cancellation may come, so that it takes effect promptly.
    Clock::duration slice = limits.cancel != nullptr ? Clock::duration(10ms) : Clock::duration(1s);
    if (limits.deadline)
      slice = std::clamp(*limits.deadline - Clock::now(), Clock::duration(0), slice);
    if (io.run_one_for(slice) == 0 && io.stopped()) io.restart();
    if (done) break;
    if (limits.cancel != nullptr && limits.cancel->load()) {
      why = Interrupt::kCancel;
    } else if (limits.deadline && Clock::now() >= *limits.deadline) {
      why = Interrupt::kDeadline;
    }
    if (why != Interrupt::kNone) {
      abort();
      while (!done) {
        if (io.run_one() == 0) io.restart();
      }
    }
  }
  return why;
}

/// Whether `host` is an IP address literal (without brackets).
bool IsAddress(const std::string& host);

/// The trust store a connection is verified against: SSL_CERT_FILE and SSL_CERT_DIR as they
/// were when its request (or Preconnect) was made.
struct TrustStore {
  std::string cert_file;
  std::string cert_dir;
};

/// How a request reaches its server: through which proxy, if any, verified against which trust
/// store, and the key under which a connection so made is known (kept for keep-alive, or opened
/// ahead by Preconnect): a connection serves only requests of the same route.
struct Route {
  std::optional<UrlParts> proxy;
  TrustStore trust;
  std::string key;
};

/// The route of a request to `server` with `options`; fails for a host or port no connection
/// can be made to, and for a proxy setting that cannot be used.
std::expected<Route, Cause> RouteFor(const UrlParts& server, const Options& options);

/// Opens `conn` to `server`: a name lookup (see lookup.h, bounded by the limits), TCP to the first
/// address that answers, then, for https, a CONNECT tunnel through `proxy` when there is one and
/// TLS (see tls.h), verified against `trust` when `verify` says so.
std::expected<void, Cause> Open(Connection& conn, const UrlParts& server,
                                const std::optional<UrlParts>& proxy, bool verify,
                                const TrustStore& trust, const Limits& limits);

}  // namespace http::detail
