// The project's one HTTP client. Every HTTP exchange of the plugin goes through Do(); this is
// the only place that knows the HTTP and TLS libraries, so how the transport is configured can
// change in one spot. The request is sent as given; the reply comes back whole.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/common/error.h"

namespace http {

/// Header lines in the order they are sent (names kept as written).
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
};

struct Response {
  long status = 0;
  Headers headers;  ///< headers of the final reply, names as the server wrote them
  std::string body;
  std::string url;  ///< the URL that produced this reply (after redirects)
  /// Not empty when the reply arrived with its status but its body ended early (shorter than
  /// its Content-Length, or the connection failed mid-body): why reading the body failed.
  /// `body` then holds what was read.
  std::string body_error;
};

struct Options {
  /// Limit for the whole exchange, redirects included; zero or negative means no limit.
  std::chrono::milliseconds timeout{0};
  /// Verify the server's certificate and host name. The trust store is the system's hashed
  /// directory (/etc/ssl/certs) unless SSL_CERT_FILE or SSL_CERT_DIR name others.
  bool verify_tls = true;
  /// Honour HTTP_PROXY/HTTPS_PROXY/NO_PROXY (and lower-case forms); false never proxies.
  bool use_env_proxy = true;
  /// false: a fresh connection for this exchange, closed afterwards.
  bool keep_alive = true;
  /// Redirects followed at most (301/302/303 turn into GET without body, 307/308 keep both,
  /// a body only to the same origin).
  int max_redirects = 10;
  /// When set, the exchange is aborted as soon as the flag turns true.
  const std::atomic<bool>* cancel = nullptr;
  /// Refuse an http:// URL (the first one or a redirect's) whose host is not this machine
  /// ("localhost", 127.0.0.0/8, ::1); the refusal comes before any name lookup or connection.
  bool plain_http_only_local = false;
};

/// Reply bodies larger than this after content decoding end the exchange with an error.
inline constexpr std::size_t kMaxReplyBody = 16u * 1024u * 1024u;

/// Whether `host` (without brackets) names this machine: "localhost", a dotted IPv4 address
/// in 127.0.0.0/8 or "::1". Names are never resolved for this.
bool IsLocalHost(std::string_view host);

/// Header value by case-insensitive name; empty when absent.
std::string HeaderValue(const Headers& headers, std::string_view name);

/// The proxy that Do uses for `url` when `use_env_proxy` is set (HTTPS_PROXY or HTTP_PROXY by
/// scheme, upper case first, less NO_PROXY; "localhost" and loopback addresses never go
/// through a proxy); empty for a direct connection.
std::string ProxyFromEnvironment(std::string_view url);

namespace detail {
struct Warm;
}

/// A connection opened ahead of its first request by Preconnect. While this is held, the first
/// request Do sends to that origin with the same options uses the connection, waiting for it
/// to be open if need be; dropping this before then closes the connection unused.
class Preconnection {
 public:
  Preconnection() = default;
  explicit Preconnection(std::shared_ptr<detail::Warm> warm) : warm_(std::move(warm)) {}
  Preconnection(Preconnection&&) noexcept = default;
  Preconnection& operator=(Preconnection&& other) noexcept;
  Preconnection(const Preconnection&) = delete;
  Preconnection& operator=(const Preconnection&) = delete;
  ~Preconnection();

  /// Whether Preconnect began opening a connection for this (false when it opened none).
  explicit operator bool() const { return warm_ != nullptr; }

 private:
  std::shared_ptr<detail::Warm> warm_;
};

/// Starts opening, on a thread of its own, the connection that the first request to the origin
/// of `url` with `options` will use: name lookup, TCP and TLS, verified as Do verifies, within
/// the options' time limit. Nothing is sent on it. A request that finds it still opening waits
/// for it within its own limits; if opening it failed, the request fails with that failure,
/// told for the request, as if it had opened the connection itself. A URL that Do would refuse
/// before connecting opens nothing (Do then refuses it as usual).
Preconnection Preconnect(std::string_view url, const Options& options);

/// Gives up every connection still being opened ahead and waits for the threads opening them to
/// end: the exit tears down the TLS library, which such a thread may be using. Runs by itself
/// when a process that called Preconnect exits (before the TLS library's own clean-up); a
/// program may call it earlier. False if one did not end within a short bound, one for the
/// process (a later call waits only until the first one's bound): such a thread still holds
/// state that the usual end of the process frees (the TLS library's tables, static objects), so
/// the program then ends at once (sys::EndProcessNow) rather than by returning from main.
bool EndPreconnects();

/// How far a failed exchange got, as far as the client can tell: what a caller needs to know
/// before it sends the request again. Do's errors carry it as their `detail`.
enum class Delivery {
  /// Another attempt would meet the same failure, or the exchange was given up: certificate
  /// or host-name verification, a refused redirect, too many redirects, a URL, header or
  /// setting that cannot be used, a reply that cannot be read, a cancellation. Also what
  /// DeliveryOf says of an error that did not come from Do.
  kFinal = 0,
  /// The request provably never reached the server: the name lookup failed, the connection
  /// was refused or did not open within the time limit, the TLS handshake failed other than
  /// by verification, or the proxy did not open the way to the server.
  kNotSent,
  /// The request may have reached the server: the connection failed, closed or ran out of
  /// time after its first byte was written, or after a redirect had been answered.
  kMaybeSent,
};

/// The Delivery of an error of Do (kFinal for any other error).
Delivery DeliveryOf(const veyra::Error& error);

/// Lets a Delivery stand where an error code is expected (the `detail` of Do's errors).
std::error_code make_error_code(Delivery delivery);

/// Sends one request and returns the whole reply. Redirects never go from https to http;
/// sensitive headers (Authorization, Cookie) follow only to the first URL's origin (scheme,
/// host and port), and a redirect that would re-send a request body to another origin ends the
/// exchange. A transport failure (no connection, TLS, time limit, cancellation, too many
/// redirects, a refused redirect, a reply body above kMaxReplyBody) is an Error whose kind is
/// veyra::ErrorKind::Timeout, Canceled or Transport and whose text says what failed and for which
/// URL; its `detail` is its Delivery. A header name or value holding CR, LF or NUL is refused
/// before anything is sent (kind Header): headers go out verbatim or not at all. A reply whose
/// body ends early is a Response with `body_error` set, not a failure.
veyra::Result<Response> Do(const Request& request, const Options& options = {});

}  // namespace http

template <>
struct std::is_error_code_enum<http::Delivery> : std::true_type {};
