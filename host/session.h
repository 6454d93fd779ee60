// The host's session: signing in with an API key at the platform's token service and signing
// out, both written into the host configuration file that the plugin reads.
#pragma once

#include <string>

#include "framework/common/error.h"

namespace host {

/// What `zorcloud login` was given.
struct LoginRequest {
  std::string endpoint;  ///< base address of the token service
  std::string apiKey;    ///< never shown, logged or stored
  std::string region;    ///< targeted region name; empty keeps the stored one
};

/// What a successful login tells the user (no secrets).
struct LoginSummary {
  std::string endpoint;  ///< the token service address as stored
  std::string user;      ///< the token's "email" claim, else its "sub" claim
  std::string region;    ///< the region now targeted, possibly empty
};

/// Checks the endpoint: an http(s) URL, plain http only on a loopback address (the API key and
/// tokens travel in it). Returns it without trailing slashes, the way it is stored.
veyra::Result<std::string> NormalizeEndpoint(const std::string& endpoint);

/// Exchanges the API key for tokens at the token service and stores the session: the token
/// service address, the region when given, then the access token ("<type> <token>") and the
/// refresh token. The configuration file is read before anything is sent, and a file that
/// cannot be read is reported and left as it is.
veyra::Result<LoginSummary> Login(const LoginRequest& request);

/// Clears the stored tokens, account and resource group (endpoints and region stay).
veyra::Result<> Logout();

}  // namespace host
