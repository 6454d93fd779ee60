/*
 * Holds the steps that both token clients share: building the client authorization header,
 * checking the shape of a reply, and copying a form into a request.
 */
#include "framework/ondrela/authentication/records.h"

#include <fmt/format.h>

#include "framework/common/base64.h"

namespace authentication {

std::string BasicAuthorization(std::string_view clientID, std::string_view clientSecret) {
  // For "a" and "b" the pair is "a:b" and the result "Basic YTpi". The ID must not contain a
  // colon, since the receiver splits at the first one.
  std::string pair(clientID);
  pair += ':';
  pair += clientSecret;
  return "Basic " + b64::EncodeStd(pair);
}

veyra::Result<> RequireObject(const nlohmann::ordered_json& value, std::string_view record) {
  if (value.is_object() || value.is_null()) return {};
  const char* type = value.is_string()    ? "string"
                     : value.is_boolean() ? "bool"
                     : value.is_array()   ? "array"
                                          : "number";
  return veyra::Fail(
      fmt::format("json: cannot unmarshal {} into Go value of type {}", type, record),
      veyra::ErrorKind::JSON);
}

void AddFields(rest::Request& request, const rest::Values& form) {
  for (const auto& [name, values] : form) {
    for (const auto& v : values) request.Field(name, v);
  }
}

}  // namespace authentication
