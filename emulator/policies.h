// A root key's rotation policy: read and replace, the interval in whole months from 1 to 12.
#pragma once

#include <httplib.h>

#include <string_view>

#include "emulator/context.h"

namespace emulator {

/// The media type of a policy.
inline constexpr std::string_view kPolicyMediaType = "application/vnd.zor.kms.policy+json";

/// Registers GET and PUT /api/v2/keys/{id}/policies.
void RegisterPolicyRoutes(httplib::Server& server, Context& ctx);

}  // namespace emulator
