// Proxies of the HTTP client: which proxy the environment names for a URL (HTTP_PROXY and
// HTTPS_PROXY by scheme, less NO_PROXY; this machine is never reached through one), and the
// CONNECT tunnel that https runs in through it. Included by the client's own sources only.
#pragma once

#include <optional>
#include <string>

#include "framework/common/http/connection.h"

namespace http::detail {

/// The proxy URL for `target` from the environment, "http://" added when it names no scheme;
/// empty for a direct connection.
std::string ProxyFor(const UrlParts& target);

/// The proxy to use for `target` (only when `use_env_proxy`), checked: only http:// proxies,
/// port 1080 when none is given. Nothing for a direct connection.
std::expected<std::optional<UrlParts>, Cause> ProxyServer(const UrlParts& target,
                                                          bool use_env_proxy);

/// CONNECT through the proxy `conn` is connected to, for `server`. Nothing the proxy sends
/// after its reply is accepted: TLS with the server must begin on an empty buffer.
std::expected<void, Cause> Tunnel(Connection& conn, const UrlParts& server,
                                  const UrlParts& proxy, const Limits& limits);

}  // namespace http::detail
