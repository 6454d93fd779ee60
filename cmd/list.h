// `vy list`: shows the first page of the instance's keys.
#pragma once

#include <string>

#include "framework/common/error.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// Lists up to 200 keys and prints them as a table (with their CRNs when `crn`) or, for
/// output "json", as a JSON array.
veyra::Result<> List(plugin::PluginContext& context, vy::API& api, const std::string& output,
                     bool crn);

}  // namespace cmd
