// `vy delete`: deletes one key.
#pragma once

#include <string>

#include "framework/common/error.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// Deletes the key `keyID` and prints the ID as typed, as a table or, for output "json", as
/// JSON.
veyra::Result<> Delete(plugin::PluginContext& context, const std::string& keyID, vy::API& api,
                       const std::string& output);

}  // namespace cmd
