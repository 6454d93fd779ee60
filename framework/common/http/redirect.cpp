/*
 * Decides whether a request may go to a URL and whether a redirect may be followed, working only
 * on strings and split URLs, with no name looked up. Both refusal checks hand back a Cause to
 * report, or nothing when they have no objection. Comparisons are plain string equality, which
 * works because Parts has already lower-cased scheme and host and filled in the default port.
 */
#include "framework/common/http/redirect.h"

#include <fmt/format.h>

#include "framework/common/http/http.h"
#include "framework/common/text/text.h"
#include "framework/common/url/url.h"

namespace http::detail {
namespace {

bool IsDottedLoopback(std::string_view host) {
  int parts = 0;
  while (true) {
    auto dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    // Three digits at most keep value at 999 or below, and a name such as "127.example.com" fails
    // at its second part. The empty part after the last dot of "127.0.0.1." fails here too.
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    int value = 0;
    for (char ch : part) value = value * 10 + (ch - '0');
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // A short form such as "127.1" ends with two parts and does not count as loopback.
  return parts == 4;
}

}  // namespace

bool IsSensitive(std::string_view name) {
  return text::EqualFoldASCII(name, "Authorization") ||
         text::EqualFoldASCII(name, "Www-Authenticate") || text::EqualFoldASCII(name, "Cookie") ||
         text::EqualFoldASCII(name, "Cookie2");
}

bool SameOrigin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::optional<Cause> RefusePlainHttp(const std::string& url, bool only_local) {
  if (!only_local) return std::nullopt;
  auto parts = Parts(url);
  if (!parts || parts->scheme != "http" || IsLocalHost(parts->host)) return std::nullopt;
  return Cause{
      "refusing plain http to a host other than this machine: the service must be reached over "
      "https"};
}

std::optional<Cause> RedirectRefusal(const std::optional<UrlParts>& initial,
                                     const std::optional<UrlParts>& from,
                                     const std::optional<UrlParts>& to, const std::string& target,
                                     bool sends_body) {
  if (from && to && from->scheme == "https" && to->scheme == "http") {
    return Cause{
        fmt::format("refusing a redirect from https to plain http (\"{}\")", Redacted(target))};
  }
  // Compared with the first request, not the previous hop, so a chain of redirects cannot carry
  // the body away step by step. When either URL could not be split, a body is refused as well.
  if (sends_body && !(initial && to && SameOrigin(*initial, *to))) {
    return Cause{fmt::format("refusing to re-send the request body to another origin (\"{}\")",
                             Redacted(target))};
  }
  return std::nullopt;
}

std::optional<std::string> ResolveLocation(const std::string& base, const std::string& location) {
  auto from = url::ParseURL(base);
  auto ref = url::ParseURL(TrimOWS(location));
  if (!from || !ref) return std::nullopt;
  return from->ResolveReference(*ref).String();
}

}  // namespace http::detail

namespace http {

bool IsLocalHost(std::string_view host) {
  return host == "localhost" || host == "::1" || detail::IsDottedLoopback(host);
}

}  // namespace http
