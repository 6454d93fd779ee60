// The token request of the identity-service client: a grant type, parameters and response types,
// written into the form that the token service reads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/common/rest/request.h"

namespace authentication {

/// The OAuth grant type of a token request.
struct GrantType {
  std::string text;
  const std::string& String() const { return text; }
  bool operator==(const GrantType&) const = default;
};

/// A response type asked of the token service ("cloud_iam", "uaa", ...).
struct ResponseType {
  std::string text;
  const std::string& String() const { return text; }
  bool operator==(const ResponseType&) const = default;
};

inline const GrantType kRefreshTokenGrantType{"refresh_token"};
inline const ResponseType kCloudIAMResponseType{"cloud_iam"};
inline const ResponseType kUAAResponseType{"uaa"};

class TokenRequest;
/// A change applied to a token request (see TokenRequest::WithOption).
using TokenOption = std::function<void(TokenRequest&)>;

/// One token request.
class TokenRequest {
 public:
  explicit TokenRequest(authentication::GrantType grantType = {})
      : grantType_(std::move(grantType)) {}

  /// Sets a parameter, replacing earlier values of that name.
  void SetTokenParam(const std::string& name, const std::string& value);
  /// Replaces the list of response types.
  void SetResponseType(std::vector<authentication::ResponseType> types);
  /// The response types.
  const std::vector<authentication::ResponseType>& ResponseTypes() const { return responseTypes_; }
  /// The grant type.
  const authentication::GrantType& GrantType() const { return grantType_; }
  /// The parameters.
  const rest::Values& Params() const { return params_; }
  /// Applies an option and returns the request.
  TokenRequest& WithOption(const TokenOption& option);
  /// Writes the request into a form: "grant_type", "response_type" (types joined by ","), then
  /// every parameter under its own name, replacing those two when a parameter shares the name.
  void SetValue(rest::Values& form) const;

 private:
  authentication::GrantType grantType_;
  rest::Values params_;
  std::vector<authentication::ResponseType> responseTypes_;
};

/// A refresh-token grant for `refreshToken` with the options applied.
TokenRequest NewRefreshTokenRequest(std::string refreshToken,
                                    const std::vector<TokenOption>& options);

}  // namespace authentication
