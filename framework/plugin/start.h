// The framework's start routine: answers the host's metadata query, or builds the context of
// one invocation and hands it and the user's words to the plugin.
#pragma once

#include <string>
#include <vector>

#include "framework/plugin/plugin.h"

namespace plugin {

/// Runs the plugin with the process's arguments (without the program path) and returns the
/// exit status. The single argument "SendMetadata" writes the metadata as compact JSON on
/// standard output and touches nothing else; anything else builds the context, installs the
/// translation of the session's locale and calls the plugin's Run. A configuration error that
/// stops the invocation comes back as its exit status.
int StartWithArgs(Plugin& plugin, const std::vector<std::string>& args);

}  // namespace plugin
