// The plugin object the host runs: its metadata for the host, and one invocation of `vy`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/common/error.h"
#include "framework/plugin/plugin.h"
#include "framework/plugin/plugin_context.h"
#include "framework/plugin/plugin_metadata.h"

namespace veyra {

/// The `veyra` plugin.
class VeyraPlugin : public plugin::Plugin {
 public:
  /// Fixes the process-wide values the commands read, before the entry runs: the region table.
  void Prepare();
  /// Name, version and the one command `vy` with its fixed usage text; SDKVersion left 0.0.0.
  plugin::PluginMetadata GetMetadata() override;
  /// Checks the login, then executes the words after "vy" through the command tree; returns
  /// the exit status.
  int Run(std::shared_ptr<plugin::PluginContext> context,
          const std::vector<std::string>& args) override;
  /// True when the session is logged in; otherwise the message that tells how to log in.
  Result<bool> CheckLoggedIn();

  /// The context of the invocation, stored by Run.
  std::shared_ptr<plugin::PluginContext> context;
};

}  // namespace veyra
