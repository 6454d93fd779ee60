// Client of the Cloud Foundry UAA token service, the sibling of the identity-service client,
// offered for Cloud Foundry sessions.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/rest/client.h"
#include "framework/ondrela/authentication/errors.h"
#include "framework/ondrela/authentication/token_request.h"

namespace uaa {

/// Where the UAA service is and which client credentials are presented.
struct Config {
  std::string UAAEndpoint;
  std::string ClientID;
  std::string ClientSecret;
};

/// The result of a UAA token exchange.
struct Token {
  std::string AccessToken;                         ///< "access_token"
  std::string RefreshToken;                        ///< "refresh_token"
  std::string TokenType;                           ///< "token_type"
  std::string Scope;                               ///< "scope"
  std::chrono::system_clock::time_point Expiry{};  ///< "expires_in", read as epoch seconds
};

/// The UAA client.
class Interface {
 public:
  virtual ~Interface() = default;
  /// Exchanges a token request for a token.
  virtual veyra::Result<Token> GetToken(const authentication::TokenRequest& request) = 0;
  /// Exchanges an identity-service access token for a UAA token.
  virtual veyra::Result<Token> ConnectToIAM(const std::string& iamAccessToken) = 0;
  /// Ends the link between a UAA token and the identity service.
  virtual veyra::Result<> DisconnectIAM(const std::string& uaaToken) = 0;
};

/// A client over `config` that sends through `client`.
std::unique_ptr<Interface> NewClient(Config config, rest::Client client);

/// A "refresh_token" grant carrying `refreshToken`, then each option applied in order.
authentication::TokenRequest RefreshTokenRequest(
    std::string refreshToken, const std::vector<authentication::TokenOption>& options = {});

}  // namespace uaa
