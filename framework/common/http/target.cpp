/*
 * Takes URLs apart, puts pieces of them back together for requests, and turns causes of failure
 * into errors. Parts yields the UrlParts that Authority and IsDefaultPort work on, with the host
 * in lower case and without brackets. Failure masks the URL through Redacted and stores the
 * delivery in the error's detail, where DeliveryOf finds it again. The text checks at the end of
 * the namespace only report what they find; refusing is up to the caller.
 */
#include "framework/common/http/target.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "framework/common/secret.h"
#include "framework/common/text/text.h"

namespace http::detail {
namespace {

// "%41" -> "A" in user info; anything malformed stays as written.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist and be hexadecimal before stoi sees them, so it cannot throw; "%4"
    // and "%zz" are copied as they are.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "GET" -> "Get", as error texts name the operation.
std::string Op(std::string_view method) {
  if (method.empty()) return "Get";
  std::string out(1, method[0]);
  out += text::ToLowerASCII(method.substr(1));
  return out;
}

}  // namespace

// Fails only without "://" or with an unclosed bracket. The host may be empty and the port any
// text, so a caller that needs a number must check it, as ProxyServer does.
std::optional<UrlParts> Parts(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts p;
  p.scheme = text::ToLowerASCII(url.substr(0, sep));
  auto rest = url.substr(sep + 3);
  // The authority is cut off first, so that an '@' or ':' in the path or query is not taken for
  // user info or a port.
  const auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  if (authority_end != std::string_view::npos) {
    auto target = rest.substr(authority_end);
    target = target.substr(0, target.find('#'));
    p.target = std::string(target);
  }
  if (p.target.empty() || p.target.front() != '/') p.target = "/" + p.target;
  // The last '@' separates: in "a@b@h" the user info is "a@b" and the host "h".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    p.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = text::ToLowerASCII(authority.substr(1, close - 1));
    if (authority.substr(close + 1).starts_with(":")) port = authority.substr(close + 2);
  } else {
    auto colon = authority.find(':');
    p.host = text::ToLowerASCII(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  p.explicit_port = !port.empty();
  p.port = !port.empty() ? std::string(port) : p.scheme == "https" ? "443" : "80";
  return p;
}

bool IsDefaultPort(const UrlParts& p) {
  return (p.scheme == "https" && p.port == "443") || (p.scheme == "http" && p.port == "80");
}

std::string Authority(const UrlParts& p, bool with_port) {
  // Parts removed the brackets of an IPv6 literal; a colon in the host shows that they must go
  // back, or the port could not be told from the address.
  std::string host = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
  return with_port ? host + ":" + p.port : host;
}

std::string Redacted(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto start = scheme + 3;
  auto end = url.find_first_of("/?#", start);
  auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::string(url);
  // A user name with a password keeps its name; user information without one may itself be the
  // secret (a token as the user name) and is masked whole.
  const auto colon = authority.substr(0, at).find(':');
  const std::size_t kept = colon == std::string_view::npos ? 0 : colon + 1;
  std::string out(url.substr(0, start + kept));
  out += "***";
  out += url.substr(start + at);
  return out;
}

// The result is a view into the same text and must not outlive it. Line ends are removed at the
// back only.
std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string BasicCredentials(std::string_view userinfo) {
  auto colon = userinfo.find(':');
  // Split before decoding, so that a "%3A" in the user name does not act as the separator. Without
  // a password the colon still follows the name.
  std::string plain = PercentDecoded(userinfo.substr(0, colon)) + ":";
  if (colon != std::string_view::npos) plain += PercentDecoded(userinfo.substr(colon + 1));
  // Base64 makes 4 characters of each 3 bytes begun, and EVP_EncodeBlock adds a NUL: "a:b" needs 5
  // bytes, of which the resize keeps 4.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  secret::Wipe(plain);
  return "Basic " + out;
}

bool IsUnsafeHeaderText(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; it would otherwise end the literal.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsUnsafeUrlText(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Refuses blanks, control characters and DEL. Without the unsigned cast, bytes from 0x80 up
    // could be negative and match as well.
    return c <= 0x20 || c == 0x7f;
  });
}

veyra::Error Failure(std::string_view method, std::string_view url, const Cause& cause) {
  veyra::Error error{fmt::format("{} \"{}\": {}", Op(method), Redacted(url), cause.text),
                     cause.kind};
  // A final failure leaves the detail unset, which DeliveryOf reads back as kFinal.
  if (cause.delivery != Delivery::kFinal) error.detail = cause.delivery;
  return error;
}

}  // namespace http::detail

namespace http {

std::error_code make_error_code(Delivery delivery) {
  static constexpr const char* kNames[] = {"not_sent", "maybe_sent"};
  return veyra::KindCode(delivery, "http", kNames);
}

Delivery DeliveryOf(const veyra::Error& error) {
  // The detail may hold a code of another category, whose number must not be cast to a Delivery.
  if (!error.detail || error.detail.category() != make_error_code(Delivery::kNotSent).category()) {
    return Delivery::kFinal;
  }
  return static_cast<Delivery>(error.detail.value());
}

}  // namespace http
