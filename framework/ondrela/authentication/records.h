// Pieces of the token client: the basic client authorization and reading reply records.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/common/error.h"
#include "framework/common/rest/request.h"

/// Returns the error of a failed Result<> from the enclosing function.
#define AUTH_TRY(expr)                                             \
  do {                                                             \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

namespace authentication {

/// "Basic " and the standard base64 of "<clientID>:<clientSecret>" (RFC 7617).
std::string BasicAuthorization(std::string_view clientID, std::string_view clientSecret);

/// A reply record must be a JSON object (null decodes as an empty record, as Go's decoder does);
/// `record` names the record in the error.
veyra::Result<> RequireObject(const nlohmann::ordered_json& value, std::string_view record);

/// Adds every form value to the request as a form field.
void AddFields(rest::Request& request, const rest::Values& form);

}  // namespace authentication
