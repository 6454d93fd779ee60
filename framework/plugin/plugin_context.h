// The plugin's whole view of the host session for one invocation: what the host stored about
// the logged-in user, the host's name from the environment, the plugin's own settings and
// directory, and the refresh of the sign-in token.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/common/error.h"
#include "framework/ondrela/configuration/core_config/models.h"
#include "framework/plugin/plugin_config.h"

namespace plugin {

/// The host session of one invocation. Nothing is read until the first operation; a host
/// configuration that cannot be loaded or saved stops the invocation with "configuration
/// error: " and the cause on standard error. It offers only what the plugin uses.
class PluginContext {
 public:
  virtual ~PluginContext() = default;
  /// The name under which the host runs ("ZORCLOUD_CLI"); possibly empty.
  virtual std::string CLIName() const = 0;
  /// The region the user is logged in to.
  virtual models::Region CurrentRegion() const = 0;
  /// The session holds a sign-in.
  virtual bool IsLoggedIn() const = 0;
  /// The user's chosen locale.
  virtual std::string Locale() const = 0;
  /// The plugin's settings store.
  virtual plugin::PluginConfig& PluginConfig() = 0;
  /// Exchanges the stored refresh token for a new access token and stores both in the host's
  /// configuration; the result is the token type, a blank and the access token. An exchange
  /// the token service declined (429, 503) or that never reached it is made again, up to
  /// `attempts` (1 to 10) in all, with the session lock held throughout; one that may have
  /// arrived is not, since it may have spent the refresh token. With the trace on, each retry
  /// is told on the output stream.
  virtual veyra::Result<std::string> RefreshIAMToken(int attempts) = 0;
};

/// Builds the context of one invocation for the plugin `name`; reads nothing from disk.
std::shared_ptr<PluginContext> InitPluginContext(std::string_view name);

}  // namespace plugin
