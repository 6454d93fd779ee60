/*
 * Carries a rest::Request through one exchange and sorts the reply into an Outcome. Client::Do has
 * makeRequest build the request and fill in missing headers, hands it to the retry runner, then
 * branches on the status: 2xx bodies go to the result target, others to the error target or into
 * an ErrorResponse. Once a reply has arrived, it stays in the Outcome beside any error.
 */
#include "framework/common/rest/client.h"

#include <fmt/format.h>

#include <sstream>

#include "framework/common/gojson/gojson.h"

namespace rest {
namespace {

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Only the first value counts, so a header holding just "" is treated as unset. The lookup is
// case-sensitive and needs the canonical name.
bool HasValue(const Header& header, const std::string& name) {
  auto it = header.find(name);
  return it != header.end() && !it->second.empty() && !it->second.front().empty();
}

}  // namespace

std::string ErrorResponse::Error() const {
  return fmt::format("Error response from server. Status code: {}; message: {}", StatusCode,
                     Message);
}

veyra::Error ErrorResponse::ToError() const {
  return veyra::Error{Error(), veyra::ErrorKind::ErrorResponse};
}

veyra::Error ErrEmptyResponseBody() {
  return veyra::Error{"empty response body", veyra::ErrorKind::ErrEmptyResponseBody};
}

http::Options DefaultHTTPClient() {
  http::Options options;
  options.timeout = std::chrono::milliseconds(0);
  options.verify_tls = true;
  options.use_env_proxy = true;
  options.keep_alive = true;
  // The token services are reached over https; plain http only on this machine.
  options.plain_http_only_local = true;
  return options;
}

Client NewClient() { return Client{DefaultHTTPClient(), {}, {}}; }

veyra::Result<nlohmann::ordered_json> DecodeFirstValue(std::string_view body) {
  // Caught before parsing, because the JSON reader would report blank input as a syntax error.
  if (IsBlank(body)) return std::unexpected(ErrEmptyResponseBody());
  std::istringstream in{std::string(body)};
  nlohmann::ordered_json value;
  try {
    in >> value;  // reads one value and leaves what follows
  } catch (const nlohmann::json::exception& e) {
    return veyra::Fail(gojson::ReaderError(e), veyra::ErrorKind::JSON);
  }
  return value;
}

veyra::Result<http::Request> Client::makeRequest(const Request& request) const {
  auto built = request.Build();
  if (!built) return built;
  Header header;
  for (const auto& [name, value] : built->headers) header[name].push_back(value);
  for (const auto& [name, values] : DefaultHeader) {
    const std::string key = CanonicalHeaderKey(name);
    // The request's own value wins. Comparing canonical names keeps a default "x-id" from doubling
    // an "X-Id" that the request set.
    if (HasValue(header, key)) continue;
    auto& into = header[key];
    into.insert(into.end(), values.begin(), values.end());
  }
  // The JSON defaults come last, so a form body keeps the Content-Type that Build gave it.
  if (!HasValue(header, "Accept")) header["Accept"] = {"application/json"};
  if (!HasValue(header, "Content-Type")) header["Content-Type"] = {"application/json"};
  built->headers.clear();
  for (const auto& [name, values] : header) {
    for (const auto& v : values) built->headers.emplace_back(name, v);
  }
  return built;
}

Outcome Client::Do(const Request& request, const Target* result, const Target* errorRecord) const {
  Outcome out;
  auto prepared = makeRequest(request);
  if (!prepared) {
    out.error = prepared.error();
    return out;
  }
  const http::Options options = HTTPClient.value_or(DefaultHTTPClient());
  // The request is prepared once, outside the attempts, because Build drains file and body streams
  // and a second build would find them empty.
  auto sent = http::retry::Run(Retries, *prepared, [&] { return http::Do(*prepared, options); });
  if (!sent) {
    out.error = sent.error();
    return out;
  }
  out.response = std::move(*sent);
  const http::Response& response = *out.response;

  if (response.status < 200 || response.status > 299) {
    // A failure body that broke off counts as a transport error, and errorResponse stays unset, so
    // partial text is not passed on as the server's message.
    if (!response.body_error.empty()) {
      out.error = veyra::Error{"Error reading response: " + response.body_error,
                               veyra::ErrorKind::Transport};
      return out;
    }
    if (!response.body.empty() && errorRecord != nullptr) {
      // A byte sink takes the failure body without an error, so ok() is true here and the caller
      // has to look at response->status.
      if (errorRecord->bytes != nullptr) {
        errorRecord->bytes->append(response.body);
        return out;
      }
      if (errorRecord->decode) {
        // A body that does not parse or decode falls through to the ErrorResponse below.
        auto parsed = gojson::Parse(response.body);
        if (parsed && errorRecord->decode(*parsed)) return out;
      }
    }
    out.errorResponse = ErrorResponse{response.status, response.body};
    out.error = out.errorResponse->ToError();
    return out;
  }

  if (result == nullptr) return out;
  const veyra::Error readError{response.body_error, veyra::ErrorKind::Transport};
  // Bytes that arrived before a break are still delivered, together with the error.
  if (result->bytes != nullptr) {
    result->bytes->append(response.body);
    if (!response.body_error.empty()) out.error = readError;
    return out;
  }
  auto value = DecodeFirstValue(response.body);
  if (!value) {
    // The reader ran out of the bytes that did arrive: the broken body is the cause.
    out.error = response.body_error.empty() ? value.error() : readError;
    return out;
  }
  if (result->decode) {
    if (auto decoded = result->decode(*value); !decoded) out.error = decoded.error();
  }
  return out;
}

}  // namespace rest
