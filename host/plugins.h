// The host's plugins: installing a plugin binary into the host's plugin directory, asking an
// installed plugin for its metadata, and running it for a command of its namespace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"

namespace host {

/// The one plugin this host installs and drives.
inline constexpr std::string_view kVeyraPlugin = "veyra";

/// Where the installed plugin `name` lives: its binary `name` in PluginDir(name). Names that
/// could leave the plugin directory ("..", "a/b", empty) are refused.
veyra::Result<std::string> PluginBinary(std::string_view name);

/// Copies the binary at `source` into the plugin directory of `name` (directories created
/// 0700, binary 0755), writing it aside and renaming it into place. Returns the installed path.
veyra::Result<std::string> InstallPlugin(const std::string& source, std::string_view name);

/// Runs the installed plugin with the single argument "SendMetadata" and returns what it
/// wrote, after checking that it is one JSON object.
veyra::Result<std::string> PluginMetadata(std::string_view name);

/// Runs the installed plugin with `words` (the namespace word first), passing the standard
/// streams through, and returns its exit status.
veyra::Result<int> RunPlugin(std::string_view name, const std::vector<std::string>& words);

}  // namespace host
