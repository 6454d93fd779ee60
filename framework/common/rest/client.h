// Sends a rest::Request: adds default headers, sends it through the HTTP client, and either
// decodes a successful JSON reply into the caller's record or turns a failure reply into an
// error value. The reply is always read whole by the HTTP layer, so nothing is left open.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/common/error.h"
#include "framework/common/http/http.h"
#include "framework/common/http/retry.h"
#include "framework/common/rest/request.h"

namespace rest {

/// A failure reply: its status and its body.
struct ErrorResponse {
  long StatusCode = 0;
  std::string Message;

  /// "Error response from server. Status code: <status>; message: <body>".
  std::string Error() const;
  /// The error value (kind veyra::ErrorKind::ErrorResponse).
  veyra::Error ToError() const;
};

/// The error "empty response body" (kind
/// veyra::ErrorKind::ErrEmptyResponseBody).
veyra::Error ErrEmptyResponseBody();

/// Where Do puts a reply body: decoded as JSON into the caller's record, or copied as bytes.
struct Target {
  /// Fills the caller's record from the reply's first JSON value.
  std::function<veyra::Result<>(const nlohmann::ordered_json&)> decode;
  /// A byte sink: the body is appended here as it is (used instead of `decode` when set).
  std::string* bytes = nullptr;

  static Target JSON(std::function<veyra::Result<>(const nlohmann::ordered_json&)> decode) {
    return Target{std::move(decode), nullptr};
  }
  static Target Bytes(std::string& sink) { return Target{nullptr, &sink}; }
};

/// What Do hands back: the reply when one was received, and the error when it failed.
struct Outcome {
  std::optional<http::Response> response;  ///< absent when nothing was received
  std::optional<veyra::Error> error;       ///< absent on success
  /// Set when `error` is a failure reply, so callers can read its status and body.
  std::optional<rest::ErrorResponse> errorResponse;

  bool ok() const { return !error.has_value(); }
};

/// The platform's shared default HTTP client: no overall time limit, proxy settings taken
/// from the environment, certificate verification on, connection reuse, plain http only to
/// this machine.
http::Options DefaultHTTPClient();

/// Sends requests of the platform's JSON services.
struct Client {
  /// The client that sends; absent means the shared default client.
  std::optional<http::Options> HTTPClient;
  /// Headers added to every request that does not set them itself.
  rest::Header DefaultHeader;
  /// How each request is tried: once unless the owner allows more attempts.
  http::retry::Plan Retries;

  /// Sends `request` (again after a failed attempt, as `Retries` allow). Status 2xx: the body
  /// decodes into `result` when given (an empty body is ErrEmptyResponseBody). Other statuses: the
  /// body decodes into `errorRecord` when given and that succeeds (no error then); otherwise the
  /// error is an ErrorResponse.
  Outcome Do(const Request& request, const Target* result = nullptr,
             const Target* errorRecord = nullptr) const;

  /// The HTTP request as it will be sent: built, default headers applied, "Accept" and
  /// "Content-Type" defaulted to "application/json".
  veyra::Result<http::Request> makeRequest(const Request& request) const;
};

/// A client over the shared default HTTP client, with no default headers.
Client NewClient();

/// Parses the first JSON value of `body` (what follows it is ignored). An empty or blank body
/// is ErrEmptyResponseBody; malformed JSON fails with the reader's error.
veyra::Result<nlohmann::ordered_json> DecodeFirstValue(std::string_view body);

}  // namespace rest
