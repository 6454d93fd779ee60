// Transport safety of the HTTP client across redirects: plain http only to this machine when
// asked, never from https down to http, and credentials and bodies that stay with the origin of
// the first request. Included by the client's own sources only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/common/http/target.h"

namespace http::detail {

/// Authorization, WWW-Authenticate and cookies: they follow a redirect only to the same origin.
bool IsSensitive(std::string_view name);
/// Same scheme, host and port.
bool SameOrigin(const UrlParts& a, const UrlParts& b);
/// The refusal of a plain http URL to another machine, when `only_local` asks for it.
std::optional<Cause> RefusePlainHttp(const std::string& url, bool only_local);
/// Why following a redirect from `from` to `to` is refused; nothing when it may be followed.
/// `initial` is the origin of the first request; `sends_body` tells whether the next hop sends
/// one.
std::optional<Cause> RedirectRefusal(const std::optional<UrlParts>& initial,
                                     const std::optional<UrlParts>& from,
                                     const std::optional<UrlParts>& to, const std::string& target,
                                     bool sends_body);
/// The Location of a redirect resolved against the URL that produced it.
std::optional<std::string> ResolveLocation(const std::string& base, const std::string& location);

}  // namespace http::detail
