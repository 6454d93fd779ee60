// `vy region-set`: chooses which regional endpoint the other commands use.
#pragma once

#include <string>

#include "framework/common/error.h"
#include "framework/plugin/plugin_context.h"

namespace cmd {

/// Stores, replaces or removes the targeted region: `unset` removes it, a non-empty `region`
/// must name an endpoint, and with neither the user picks from a numbered menu on standard
/// input. Returns the exit status.
int RegionSet(plugin::PluginContext& context, const std::string& region, bool unset);

}  // namespace cmd
