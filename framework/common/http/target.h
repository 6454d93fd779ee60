// Where a request goes and how a failure names it: the split of a URL that a connection needs,
// the checks of text that goes into a request line or header, and the error texts of the HTTP
// client ("Get \"URL\": cause", with a password in the URL masked). Shared by the files of the
// client; nothing here opens a connection.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "framework/common/error.h"
#include "framework/common/http/http.h"

namespace http::detail {

using Clock = std::chrono::steady_clock;

/// An absolute URL split as a connection needs it.
struct UrlParts {
  std::string scheme;    ///< lower case
  std::string userinfo;  ///< as written, without the '@'
  std::string host;      ///< lower case, without brackets
  std::string port;      ///< explicit or the scheme's default
  bool explicit_port = false;
  std::string target;  ///< path and query as written ("/" when the path is empty)
};

/// The parts of an absolute URL; nothing when it has no "scheme://".
std::optional<UrlParts> Parts(std::string_view url);
/// 443 for https, 80 for http.
bool IsDefaultPort(const UrlParts& p);
/// "host", "host:port" or "[v6]:port", as Host and CONNECT name the server.
std::string Authority(const UrlParts& p, bool with_port);

/// The URL as error texts and traces show it: the password of "user:password@" is masked, and
/// user information without a password ("token@") is masked whole.
std::string Redacted(std::string_view url);
/// Optional white space around a header value, as HTTP defines it (not Unicode white space).
std::string_view TrimOWS(std::string_view s);
/// "user:password" (percent-encoded as in a URL) as the credentials of a Basic header.
std::string BasicCredentials(std::string_view userinfo);

/// CR, LF and NUL would end a header line early or cut it.
bool IsUnsafeHeaderText(std::string_view text);
/// Spaces and control bytes have no place in a request line or a Host header.
bool IsUnsafeUrlText(std::string_view text);

/// What failed, before it is told for a request, and how far the request had got.
struct Cause {
  std::string text;
  veyra::ErrorKind kind = veyra::ErrorKind::Transport;
  Delivery delivery = Delivery::kFinal;
};

/// The cause with its delivery set: where a failure arises is where it is known whether the
/// request had gone out.
inline Cause NotSent(Cause cause) {
  cause.delivery = Delivery::kNotSent;
  return cause;
}
inline Cause MaybeSent(Cause cause) {
  cause.delivery = Delivery::kMaybeSent;
  return cause;
}

/// The texts of the two interruptions.
inline constexpr std::string_view kDeadlineText =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
inline constexpr std::string_view kCanceledText = "context canceled";

/// The error of a request: "<Op> \"<URL>\": <cause>", the operation named as "Get", "Post", ...
veyra::Error Failure(std::string_view method, std::string_view url, const Cause& cause);

}  // namespace http::detail
