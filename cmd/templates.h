// The usage and help templates of the `vy` tree: the root's own usage, the usage every command
// below it shares, and the help that prints the usage on standard output.
#pragma once

#include <string>

#include "framework/commandline/command.h"

namespace cmd {

/// The root's usage: its commands with their long texts, its options, the environment variable.
extern const std::string kRootUsageTemplate;
/// The usage of every command below the root, with the fixed GLOBAL OPTIONS block.
extern const std::string kSubCommandUsageTemplate;
/// Help renders the usage (on the help stream) for runnable commands and groups.
extern const std::string kHelpTemplate;

/// Gives a command below the root the shared usage and help templates.
void SetSubCommandTemplates(commandline::Command& command);

}  // namespace cmd
