// The platform's token service as the plugin and the key service client meet it: the form
// POST to /identity/token with the refresh-token and API-key grants, JWT-shaped access tokens
// carrying the claims the host decodes, and the check of those tokens for the key service.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "emulator/context.h"
#include "framework/common/error.h"

namespace emulator {

/// The grant type with which the key service client exchanges an API key.
inline constexpr std::string_view kApiKeyGrant = "urn:zor:params:oauth:grant-type:apikey";

/// Registers POST /identity/token.
void RegisterTokenRoutes(httplib::Server& server, Context& ctx);

/// Seeds the refresh tokens and makes the signing secret on first start. Call before serving.
veyra::Result<void> PrepareTokenService(Context& ctx);

/// An access token for the configured user, issued at `now` and valid for the configured
/// lifetime from then (the grant's reply states the same instant).
veyra::Result<std::string> IssueAccessToken(Context& ctx, std::string_view grant_type, Time now);

/// The "iam_id" of an access token this service issued and that has not expired; fails
/// otherwise. `token` is the token alone, without the "Bearer " word.
veyra::Result<std::string> VerifyAccessToken(Context& ctx, std::string_view token);

}  // namespace emulator
