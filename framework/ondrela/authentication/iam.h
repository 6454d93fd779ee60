// Client of the platform's identity service: exchanges tokens (the plugin context refreshes
// the session's sign-in with it; the host's login trades an API key for one). Failure replies
// that name an error code become the typed errors of errors.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/rest/client.h"
#include "framework/ondrela/authentication/errors.h"
#include "framework/ondrela/authentication/token_request.h"

namespace iam {

/// Where the identity service is and which client credentials the plugin presents.
struct Config {
  std::string IAMEndpoint;  ///< base URL of the identity service
  std::string TokenEndpoint;  ///< URL of the token operation; empty: TokenEndpointOf(IAMEndpoint)
  std::string ClientID;
  std::string ClientSecret;
  std::string UAAClientID;
  std::string UAAClientSecret;
};

/// The result of a token exchange.
struct Token {
  std::string AccessToken;                         ///< "access_token"
  std::string RefreshToken;                        ///< "refresh_token"
  std::string TokenType;                           ///< "token_type"
  std::string Scope;                               ///< "scope"
  std::chrono::system_clock::time_point Expiry{};  ///< "expiration", epoch seconds
  std::string UAAToken;                            ///< "uaa_token"
  std::string UAARefreshToken;                     ///< "uaa_refresh_token"
  std::int64_t UXSUserID = 0;                      ///< "uxs_user_id"
  std::string UXSToken;                            ///< "uxs_token"
};

/// What an external identity provider requires ("requirements" of a failure body).
struct Requirement {
  std::string ErrorCode;     ///< "code"
  std::string ErrorMessage;  ///< "error"
};

/// The identity service's failure body.
struct APIError {
  std::string ErrorCode;     ///< "errorCode"
  std::string ErrorMessage;  ///< "errorMessage"
  std::string ErrorDetails;  ///< "errorDetails"
  Requirement Requirements;  ///< "requirements"
};

/// The identity service client.
class Interface {
 public:
  virtual ~Interface() = default;
  /// Exchanges a token request for a token.
  virtual veyra::Result<Token> GetToken(const authentication::TokenRequest& request) = 0;
};

/// The URL of the token operation of the identity service at `endpoint`: "/identity/token"
/// appended as it is, so an endpoint ending in "/" gives a double slash, as the host does.
std::string TokenEndpointOf(std::string_view endpoint);

/// The configuration for the identity service at `endpoint` with the plugin's client
/// credentials (client "od"; its secret is a setting, "VY_IAM_CLIENT_SECRET" or the built-in one).
Config DefaultConfig(std::string_view endpoint);

/// A client over `config` that sends through `client`.
std::unique_ptr<Interface> NewClient(Config config, rest::Client client);

/// A "refresh_token" grant carrying `refreshToken`, then each option applied in order.
authentication::TokenRequest RefreshTokenRequest(
    std::string refreshToken, const std::vector<authentication::TokenOption>& options = {});

}  // namespace iam
