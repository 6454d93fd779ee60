// The command tree under `vy`: one constructor per command. Each takes the invocation's plugin
// context, which the command's run function keeps, and returns a new command object with its
// texts, options and run function. A run function returns the exit status it ends with.
#pragma once

#include <memory>

#include "framework/commandline/command.h"
#include "framework/plugin/plugin_context.h"

namespace cmd {

using Context = std::shared_ptr<plugin::PluginContext>;
using CommandPtr = std::unique_ptr<commandline::Command>;

/// The root `vy` command with every sub-command attached.
CommandPtr VyRoot(Context context);

// Keys.
CommandPtr VyCreate(Context context);
CommandPtr VyDelete(Context context);
CommandPtr VyGet(Context context);
CommandPtr VyList(Context context);
// Envelope.
CommandPtr VyWrap(Context context);
CommandPtr VyUnwrap(Context context);
CommandPtr VyRotate(Context context);
// Import tokens: `import-token` with create, get, encrypt-nonce and encrypt-key.
CommandPtr VyImportToken(Context context);
// Region and policies.
CommandPtr VyRegionSet(Context context);
CommandPtr VyPolicy(Context context);

}  // namespace cmd
