/*
 * Writes the JSON replies for handlers: success bodies, two shapes of error, and the refusal of an
 * unusable request body. Both error functions go out through SendJson, which sets status, body and
 * content type together. JsonBody sends its own 400, so a caller that gets nothing back must
 * return without writing another reply.
 */
#include "emulator/errors.h"

namespace emulator {
namespace {

// A status without a case here gets the 500 phrase, so give a new status its own case.
std::string_view Reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Internal Server Error";
  }
}

}  // namespace

void SendJson(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void ServiceError(httplib::Response& res, int status, std::string_view detail) {
  std::string message = std::string(Reason(status)) + ": " + std::string(detail);
  SendJson(res, status,
           {{"metadata", {{"collectionType", kErrorMediaType}, {"collectionTotal", 1}}},
            {"resources", nlohmann::ordered_json::array({{{"errorMsg", message}}})}});
}

void TokenError(httplib::Response& res, int status, std::string_view code, std::string_view message,
                std::string_view details) {
  nlohmann::ordered_json body = {{"errorCode", code}, {"errorMessage", message}};
  if (!details.empty()) body["errorDetails"] = details;
  SendJson(res, status, body);
}

std::optional<nlohmann::json> JsonBody(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, malformed or empty text yields a discarded value instead of throwing;
  // valid JSON such as [1] is then refused for not being an object.
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    ServiceError(res, 400, "The request body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

}  // namespace emulator
