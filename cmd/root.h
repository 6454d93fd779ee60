// The root command `vy` and the small layer through which commands change plugin settings:
// every change is also mirrored in the process environment under a "VY_" name.
#pragma once

#include <string>
#include <string_view>

#include "framework/plugin/plugin_config.h"

namespace cmd {

/// The environment variable that mirrors a setting: "VY_" and the name with "-" turned into
/// "_", in upper case ("TARGET_REGION" -> "VY_TARGET_REGION").
std::string configToEnvVar(std::string_view name);

/// Stores a setting (written through to the settings file) and sets its mirror variable to the
/// value's text form; the variable is set even when storing failed. The error says why the
/// file could not be written ("Unable to save plugin config: ..."); the file is then unchanged.
veyra::Result<> SetConfig(plugin::PluginConfig& config, const std::string& name,
                          const plugin::Value& value);

/// Erases a setting (written through) and removes its mirror variable; the error as SetConfig.
veyra::Result<> UnsetConfig(plugin::PluginConfig& config, const std::string& name);

}  // namespace cmd
