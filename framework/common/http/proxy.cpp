#include "framework/common/http/proxy.h"

#include <fmt/format.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "framework/common/http/http.h"
#include "framework/common/system/seams.h"
#include "framework/common/text/text.h"

namespace http::detail {
namespace {

namespace bhttp = boost::beast::http;

// The value of `upper`, else of `lower`; `name` is told which of them it came from.
std::string EnvAny(const char* upper, const char* lower, std::string* name = nullptr) {
  std::string v = sys::Getenv(upper);
  const char* from = upper;
  if (v.empty()) {
    v = sys::Getenv(lower);
    from = lower;
  }
  if (name != nullptr) *name = from;
  return v;
}

// "localhost" and loopback address literals (names are not resolved for this).
bool IsLoopback(const std::string& host) {
  // The digits-and-dots test keeps a name such as "127.example.com" from passing as an address.
  if (host == "localhost" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

bool NoProxyMatches(const std::string& list, const UrlParts& target) {
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string entry = text::ToLowerASCII(TrimOWS(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string port;
    auto colon = entry.rfind(':');
    // Only a lone colon separates a port: "example.com:8443" splits into host and port "8443",
    // while "::1" has several colons and stays whole.
    if (colon != std::string::npos && entry.find(':') == colon && entry.back() != ']') {
      port = entry.substr(colon + 1);
      entry.resize(colon);
    }
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    // An entry without a host (":443", "[]") names nothing and is ignored.
    if (entry.empty()) continue;
    // An entry without a port covers every port of its host.
    if (!port.empty() && port != target.port) continue;
    if (entry.front() == '.') {
      if (target.host.ends_with(entry)) return true;  // subdomains only
      continue;
    }
    // The added dot keeps the match on a label boundary: "example.com" covers "api.example.com"
    // but not "badexample.com".
    if (target.host == entry || target.host.ends_with("." + entry)) return true;
  }
  return false;
}

// The proxy the environment names for `target` and the variable that names it; an empty
// value for a direct connection.
std::string ProxyVariable(const UrlParts& target, std::string& name) {
  if (target.scheme != "http" && target.scheme != "https") return {};
  std::string proxy;
  if (target.scheme == "https") {
    proxy = EnvAny("HTTPS_PROXY", "https_proxy", &name);
  } else if (sys::Getenv("REQUEST_METHOD").empty()) {
    // Under CGI the HTTP_PROXY variable can come from a request header ("httpoxy").
    proxy = EnvAny("HTTP_PROXY", "http_proxy", &name);
  } else {
    proxy = sys::Getenv("http_proxy");
    name = "http_proxy";
  }
  if (proxy.empty() || IsLoopback(target.host)) return {};
  if (NoProxyMatches(EnvAny("NO_PROXY", "no_proxy"), target)) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace

std::string ProxyFor(const UrlParts& target) {
  std::string name;
  return ProxyVariable(target, name);
}

std::expected<std::optional<UrlParts>, Cause> ProxyServer(const UrlParts& target,
                                                          bool use_env_proxy) {
  if (!use_env_proxy) return std::nullopt;
  std::string name;
  const std::string proxy = ProxyVariable(target, name);
  if (proxy.empty()) return std::nullopt;
  auto p = Parts(proxy);
  if (!p || p->scheme != "http") {
    return std::unexpected(Cause{fmt::format(
        "unsupported proxy scheme in \"{}\": only http:// proxies are used", Redacted(proxy))});
  }
  if (!p->explicit_port) p->port = "1080";
  const bool digits = p->port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || p->port.size() > 5 || std::stoi(p->port) < 1 || std::stoi(p->port) > 65535) {
    // The text after the colon is not shown: in a value without a host it may be a password.
    return std::unexpected(
        Cause{fmt::format("{}: the proxy's port must be a number from 1 to 65535", name)});
  }
  if (p->host.empty() || IsUnsafeUrlText(p->host)) {
    return std::unexpected(Cause{"invalid proxy URL"});
  }
  return p;
}

std::expected<void, Cause> Tunnel(Connection& conn, const UrlParts& server,
                                  const UrlParts& proxy, const Limits& limits) {
  const std::string where = Authority(server, true);
  std::string head = fmt::format("CONNECT {} HTTP/1.1\r\nHost: {}\r\n", where, where);
  if (!proxy.userinfo.empty()) {
    head += "Proxy-Authorization: " + BasicCredentials(proxy.userinfo) + "\r\n";
  }
  head += "\r\n";
  ErrorCode ec;
  // asio::buffer does not copy, so `head` has to outlive the write.
  auto why = Await(
      conn, limits, ec,
      [&](auto handler) { asio::async_write(conn.socket, asio::buffer(head), handler); },
      [&] { conn.Close(); });
  // Tested before `ec`, so that a cancellation or time limit is reported as such and not as a send
  // failure.
  if (why != Interrupt::kNone) return std::unexpected(Interrupted(why));
  if (ec) return std::unexpected(Cause{fmt::format("Send failure: {}", ec.message())});
  bhttp::response_parser<bhttp::empty_body> reply;
  reply.skip(true);  // a reply to CONNECT has no body
  // The read may take in more bytes than the header; the surplus stays in conn.buffer, which is
  // why its size is checked below.
  why = Await(
      conn, limits, ec,
      [&](auto handler) { bhttp::async_read_header(conn.socket, conn.buffer, reply, handler); },
      [&] { conn.Close(); });
  if (why != Interrupt::kNone) return std::unexpected(Interrupted(why));
  if (ec) return std::unexpected(Cause{fmt::format("Proxy CONNECT aborted: {}", ec.message())});
  const unsigned status = reply.get().result_int();
  if (status < 200 || status > 299) {
    return std::unexpected(Cause{fmt::format("CONNECT tunnel failed, response {}", status)});
  }
  // What follows the reply belongs to the TLS connection with the server, which must begin on
  // an empty buffer: bytes the proxy sent after its reply would otherwise be read as the
  // server's first reply, without TLS ever seeing them.
  if (conn.buffer.size() != 0) {
    return std::unexpected(Cause{"the proxy sent data after its CONNECT reply"});
  }
  return {};
}

}  // namespace http::detail

namespace http {

// A URL that cannot be parsed gives an empty string, just like a direct connection. ProxyServer's
// checks and its default port are not applied to the result.
std::string ProxyFromEnvironment(std::string_view url) {
  auto parts = detail::Parts(url);
  return parts ? detail::ProxyFor(*parts) : std::string();
}

}  // namespace http
