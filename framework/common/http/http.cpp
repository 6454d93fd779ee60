// The one HTTP client: Boost.Asio moves the bytes, Boost.Beast parses the replies and OpenSSL
// does TLS. This file follows redirects; the files beside it hold the other concerns, each
// included by the client's own sources only:
//   target.h      where a request goes, the checks of request text, the error texts
//   connection.h  a connection, name lookup with a time limit, the waits
//   proxy.h       the proxy the environment names, the CONNECT tunnel
//   tls.h         trust store, handshake and host-name verification
//   redirect.h    what may follow a redirect where
//   exchange.h    one request and its reply on a connection
//
// The plugin is started anew for every command, so the client must cost nothing until it is
// used: no trust store read before the first TLS handshake, and then only the certificates a
// verification looks up in the hashed directory.
#include "framework/common/http/http.h"

#include <fmt/format.h>

#include "framework/common/http/exchange.h"
#include "framework/common/http/redirect.h"
#include "framework/common/http/target.h"
#include "framework/common/text/text.h"

namespace http {

using namespace detail;

std::string HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (text::EqualFoldASCII(n, name)) return v;
  }
  return {};
}

veyra::Result<Response> Do(const Request& request, const Options& options) {
  std::optional<Clock::time_point> deadline;
  if (options.timeout.count() > 0) deadline = Clock::now() + options.timeout;

  Hop hop{request.method.empty() ? "GET" : request.method, request.url, request.headers,
          request.body};
  for (const auto& [name, value] : request.headers) {
    if (IsUnsafeHeaderText(name) || IsUnsafeHeaderText(value)) {
      // The value is not shown: it may be a credential.
      return std::unexpected(Failure(
          request.method, request.url,
          Cause{IsUnsafeHeaderText(name)
                    ? std::string("invalid header field name (it holds CR, LF or NUL)")
                    : fmt::format("invalid header field value for \"{}\" (it holds CR, LF or NUL)",
                                  name),
                veyra::ErrorKind::Header}));
    }
  }
  if (IsUnsafeUrlText(hop.method)) {
    return std::unexpected(
        Failure(request.method, request.url, Cause{"invalid method", veyra::ErrorKind::Header}));
  }

  const auto initial = Parts(request.url);
  for (int redirects = 0;; ++redirects) {
    if (auto refused = RefusePlainHttp(hop.url, options.plain_http_only_local)) {
      return std::unexpected(Failure(request.method, hop.url, *refused));
    }
    auto result = Perform(request.method, hop, options, deadline);
    if (!result) {
      // After a redirect the request has reached a server already: a later hop that never
      // left proves nothing about what that server did.
      if (redirects > 0 && DeliveryOf(result.error()) == Delivery::kNotSent) {
        result.error().detail = Delivery::kMaybeSent;
      }
      return std::unexpected(result.error());
    }

    const long status = result->status;
    const std::string location = HeaderValue(result->headers, "Location");
    const bool redirect =
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        !location.empty();
    if (!redirect) {
      Response response{status, std::move(result->headers), std::move(result->body), hop.url,
                        std::move(result->body_error)};
      if (result->decompressed) {
        // The body was decoded: its encoding and length no longer describe it.
        std::erase_if(response.headers, [](const auto& h) {
          return text::EqualFoldASCII(h.first, "Content-Encoding") ||
                 text::EqualFoldASCII(h.first, "Content-Length");
        });
      }
      return response;
    }

    auto next = ResolveLocation(hop.url, location);
    if (!next) {
      return std::unexpected(Failure(
          request.method, hop.url,
          Cause{fmt::format("failed to parse Location header \"{}\"", location)}));
    }
    if (redirects + 1 > options.max_redirects) {
      return std::unexpected(
          Failure(request.method, location,
                  Cause{fmt::format("stopped after {} redirects", options.max_redirects)}));
    }

    Hop following{hop.method, *next, {}, {}};
    if (status == 307 || status == 308) {
      following.body = hop.body;
    } else if (hop.method != "GET" && hop.method != "HEAD") {
      following.method = "GET";
    }
    const auto dest = Parts(*next);
    if (auto refused =
            RedirectRefusal(initial, Parts(hop.url), dest, *next, !following.body.empty())) {
      return std::unexpected(Failure(request.method, hop.url, *refused));
    }
    const bool trusted = initial && dest && SameOrigin(*initial, *dest);
    for (const auto& h : hop.headers) {
      if (trusted || !IsSensitive(h.first)) following.headers.push_back(h);
    }
    hop = std::move(following);
  }
}

}  // namespace http
