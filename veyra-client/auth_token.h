// The token record of the token service's reply, cached by the client's API-key exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"

namespace vy {

/// The token the API-key exchange caches.
struct AuthToken {
  std::string AccessToken;            ///< "access_token", left out when empty
  std::string RefreshToken;           ///< "refresh_token", left out when empty
  std::int32_t ExpiresInSeconds = 0;  ///< "expires_in"
  std::string Type;  ///< "token_type": the scheme word, as the token service names it
  /// After this moment the cached token is not used any more (not serialised).
  std::chrono::system_clock::time_point expiration{};
};

gojson::Ordered ToJSON(const AuthToken& token);
/// Fills the record from a token reply; members the reply lacks keep their values.
veyra::Result<> FromJSON(const gojson::Ordered& value, AuthToken& token);

}  // namespace vy
