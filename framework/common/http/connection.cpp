#include "framework/common/http/connection.h"

#include <fmt/format.h>

#include <boost/asio/connect.hpp>
#include <vector>

#include "framework/common/http/lookup.h"
#include "framework/common/http/proxy.h"
#include "framework/common/http/tls.h"
#include "framework/common/system/seams.h"

namespace http::detail {

Cause Interrupted(Interrupt why) {
  // Whatever is not a cancellation is reported as a timeout, so callers must rule out kNone first.
  if (why == Interrupt::kCancel) return {std::string(kCanceledText), veyra::ErrorKind::Canceled};
  return {std::string(kDeadlineText), veyra::ErrorKind::Timeout};
}

Cause InterruptedBeforeSending(Interrupt why) {
  Cause cause = Interrupted(why);
  return why == Interrupt::kDeadline ? NotSent(std::move(cause)) : cause;
}

bool IsAddress(const std::string& host) {
  ErrorCode ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::expected<Route, Cause> RouteFor(const UrlParts& server, const Options& options) {
  if (IsUnsafeUrlText(server.host) || IsUnsafeUrlText(server.target) || server.host.empty()) {
    return std::unexpected(Cause{"URL using bad/illegal format or missing URL"});
  }
  if (server.port.find_first_not_of("0123456789") != std::string::npos ||
      server.port.size() > 5 || std::stoi(server.port) == 0 || std::stoi(server.port) > 65535) {
    return std::unexpected(Cause{fmt::format("invalid port number \"{}\"", server.port)});
  }
  auto proxy = ProxyServer(server, options.use_env_proxy);
  if (!proxy) return std::unexpected(proxy.error());
  Route route{std::move(*proxy), {sys::Getenv("SSL_CERT_FILE"), sys::Getenv("SSL_CERT_DIR")}, ""};
  route.key = fmt::format("{}://{}|{}|{}|{}|{}", server.scheme, Authority(server, true),
                          route.proxy ? Authority(*route.proxy, true) + route.proxy->userinfo : "",
                          options.verify_tls, route.trust.cert_file, route.trust.cert_dir);
  return route;
}

std::expected<void, Cause> Open(Connection& conn, const UrlParts& server,
                                const std::optional<UrlParts>& proxy, bool verify,
                                const TrustStore& trust, const Limits& limits) {
  const UrlParts& to = proxy ? *proxy : server;
  ErrorCode ec;
  std::vector<tcp::endpoint> endpoints;
  if (IsAddress(to.host)) {
    endpoints.emplace_back(asio::ip::make_address(to.host, ec),
                           static_cast<unsigned short>(std::stoi(to.port)));
  } else {
    auto found = Lookup(to.host, to.port, limits);
    if (!found) {
      if (found.error().why != Interrupt::kNone) {
        return std::unexpected(InterruptedBeforeSending(found.error().why));
      }
      std::string text = fmt::format("Could not resolve {}: {}", proxy ? "proxy" : "host", to.host);
      if (!found.error().reason.empty()) text += " (" + found.error().reason + ")";
      return std::unexpected(NotSent(Cause{std::move(text)}));
    }
    endpoints = std::move(*found);
  }

  // The TLS context (the first one of a process is costly to make) is made while the TCP
  // handshake is on its way; a failure of the connection is still reported first.
  veyra::Result<std::shared_ptr<asio::ssl::context>> context = nullptr;
  auto why = Await(
      conn, limits, ec,
      [&](auto handler) {
        asio::async_connect(conn.socket, endpoints, handler);
        if (server.scheme == "https") context = TlsContext(verify, trust);
      },
      [&] { conn.Close(); });
  if (why != Interrupt::kNone) return std::unexpected(InterruptedBeforeSending(why));
  if (ec) {
    return std::unexpected(NotSent(
        Cause{fmt::format("Failed to connect to {} port {}: {}", to.host, to.port, ec.message())}));
  }
  conn.socket.set_option(tcp::no_delay(true), ec);

  if (server.scheme != "https") return {};
  if (proxy) {
    // Whatever the proxy did, the request itself has not gone out yet.
    if (auto tunnel = Tunnel(conn, server, *proxy, limits); !tunnel) {
      if (tunnel.error().kind == veyra::ErrorKind::Canceled) return tunnel;
      return std::unexpected(NotSent(tunnel.error()));
    }
  }
  if (!context) return std::unexpected(Cause{context.error().message});
  return StartTls(conn, server, std::move(*context), verify, limits);
}

}  // namespace http::detail
