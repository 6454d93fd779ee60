// The command tree under `vy`: one constructor per command. Each takes the invocation's
// context, which the command's run function keeps, and returns a new command object with its
// texts, options and run function. A run function returns the exit status it ends with.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "framework/commandline/command.h"
#include "framework/plugin/plugin_context.h"

namespace cmd {

/// What the commands of one tree share: the invocation's plugin context and the value of the
/// root's -i/--instance-id option (empty when it is not given), which the root declares and
/// the service commands read when they run.
struct Context {
  /// A context over `plugin` with an instance option of its own.
  explicit Context(std::shared_ptr<plugin::PluginContext> plugin) : plugin(std::move(plugin)) {}

  std::shared_ptr<plugin::PluginContext> plugin;
  std::shared_ptr<std::string> instanceOption = std::make_shared<std::string>();
};
using CommandPtr = std::unique_ptr<commandline::Command>;

/// The root `vy` command with every sub-command attached, all sharing one Context over
/// `plugin`.
CommandPtr VyRoot(std::shared_ptr<plugin::PluginContext> plugin);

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
