// Replies shared by every resource area: JSON bodies, the key service's error collection and
// the token service's error record.
#pragma once

#include <httplib.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace emulator {

/// The media type of the key service's error collection.
inline constexpr std::string_view kErrorMediaType = "application/vnd.zor.error+json";

/// Why the key service refuses a request: the status and the text after its reason phrase.
struct Refusal {
  int status = 400;
  std::string detail;
};

/// A value, or the refusal to send instead.
template <class T>
using Checked = std::expected<T, Refusal>;

/// Builds the failure side of a Checked.
inline std::unexpected<Refusal> Refuse(int status, std::string detail) {
  return std::unexpected<Refusal>(Refusal{status, std::move(detail)});
}

/// Sends `body` as JSON with the status.
void SendJson(httplib::Response& res, int status, const nlohmann::ordered_json& body);

/// Sends the key service's error body: one resource whose "errorMsg" is the status's reason
/// phrase, a colon and `detail` ("Not Found: Key could not be found").
void ServiceError(httplib::Response& res, int status, std::string_view detail);

/// Sends a refusal as ServiceError.
inline void ServiceError(httplib::Response& res, const Refusal& refusal) {
  ServiceError(res, refusal.status, refusal.detail);
}

/// Sends the token service's error record ("errorCode", "errorMessage", and "errorDetails"
/// when not empty).
void TokenError(httplib::Response& res, int status, std::string_view code, std::string_view message,
                std::string_view details = {});

/// The request body as a JSON object; on failure sends a 400 and gives nothing.
std::optional<nlohmann::json> JsonBody(const httplib::Request& req, httplib::Response& res);

}  // namespace emulator
