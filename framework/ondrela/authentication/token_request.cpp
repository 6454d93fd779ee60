/*
 * Collects a grant type, parameters and response types, and writes them into a form on demand.
 * Options run as callbacks on the request, so a later option can replace what an earlier one set.
 */
#include "framework/ondrela/authentication/token_request.h"

namespace authentication {

void TokenRequest::SetTokenParam(const std::string& name, const std::string& value) {
  params_[name] = {value};
}

void TokenRequest::SetResponseType(std::vector<authentication::ResponseType> types) {
  responseTypes_ = std::move(types);
}

TokenRequest& TokenRequest::WithOption(const TokenOption& option) {
  // Calling an empty std::function would throw, so an empty option is skipped.
  if (option) option(*this);
  return *this;
}

void TokenRequest::SetValue(rest::Values& form) const {
  form["grant_type"] = {grantType_.String()};
  std::string joined;
  for (size_t i = 0; i < responseTypes_.size(); ++i) {
    if (i > 0) joined += ',';
    joined += responseTypes_[i].String();
  }
  form["response_type"] = {joined};
  for (const auto& [name, values] : params_) {
    // Only the first value of a parameter is sent. An empty list stays empty, and AddFields then
    // adds no field for that name.
    form[name] =
        values.empty() ? std::vector<std::string>{} : std::vector<std::string>{values.front()};
  }
}

TokenRequest NewRefreshTokenRequest(std::string refreshToken,
                                    const std::vector<TokenOption>& options) {
  TokenRequest request(kRefreshTokenGrantType);
  request.SetTokenParam("refresh_token", refreshToken);
  for (const auto& option : options) request.WithOption(option);
  return request;
}

}  // namespace authentication
