// `vy policy` with `get` and `set`: read and replace the rotation policy of a key.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/commands.h"
#include "framework/common/error.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// `policy get`: shows the policy of a key.
CommandPtr VyGetPolicy(Context context);
/// `policy set`: replaces the rotation interval of a key.
CommandPtr VySetPolicy(Context context);

/// Reads the policy of `keyID` and prints it as a table or, for output "json", as JSON.
veyra::Result<> KGetPolicy(plugin::PluginContext& context, const std::string& keyID, vy::API& api,
                           const std::string& output);
/// Sets the rotation interval of `keyID` to `interval` months and prints the policy returned.
veyra::Result<> KSetPolicy(plugin::PluginContext& context, const std::string& keyID,
                           std::int32_t interval, vy::API& api, const std::string& output);

}  // namespace cmd
