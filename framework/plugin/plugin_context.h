// The plugin's whole view of the host session for one invocation: what the host stored about
// the logged-in user, a few environment overrides, the plugin's own settings and directory, and
// the refresh of the sign-in token.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/common/error.h"
#include "framework/ondrela/models/models.h"
#include "framework/plugin/cf_context.h"
#include "framework/plugin/plugin_config.h"

namespace plugin {

/// The host session of one invocation. Nothing is read until the first operation; a host
/// configuration that cannot be loaded or saved stops the invocation with "configuration
/// error: " and the cause on standard error.
class PluginContext {
 public:
  virtual ~PluginContext() = default;
  /// The platform API endpoint the host targets.
  virtual std::string APIEndpoint() const = 0;
  /// The Cloud Foundry part of the session.
  virtual plugin::CFContext& CF() = 0;
  virtual std::string TarvoEnvID() const = 0;
  /// The name under which the host runs ("ZORCLOUD_CLI"); possibly empty.
  virtual std::string CLIName() const = 0;
  virtual std::string CloudName() const = 0;
  virtual std::string CloudType() const = 0;
  /// "ZORCLOUD_COLOR" when set, else the host's colour setting.
  virtual std::string ColorEnabled() const = 0;
  virtual std::string CommandNamespace() const = 0;
  virtual std::string ConsoleEndpoint() const = 0;
  virtual models::Account CurrentAccount() const = 0;
  /// The region the user is logged in to.
  virtual models::Region CurrentRegion() const = 0;
  virtual models::ResourceGroup CurrentResourceGroup() const = 0;
  virtual long long HTTPTimeout() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasTargetedAccount() const = 0;
  virtual bool HasTargetedCF() const = 0;
  virtual bool HasTargetedTarvo() const = 0;
  virtual bool HasTargetedPublicCF() const = 0;
  virtual bool HasTargetedRegion() const = 0;
  virtual bool HasTargetedResourceGroup() const = 0;
  /// The token service's base address.
  virtual std::string IAMEndpoint() const = 0;
  virtual std::string IAMRefreshToken() const = 0;
  virtual std::string IAMToken() const = 0;
  virtual std::string UXSAccountID() const = 0;
  /// The session holds a sign-in.
  virtual bool IsLoggedIn() const = 0;
  virtual bool IsLoggedInWithServiceID() const = 0;
  virtual bool IsSSLDisabled() const = 0;
  /// The user's chosen locale.
  virtual std::string Locale() const = 0;
  /// The plugin's settings store.
  virtual plugin::PluginConfig& PluginConfig() = 0;
  /// The plugin's own directory.
  virtual std::string PluginDirectory() const = 0;
  /// Exchanges the stored refresh token for a new access token and stores both in the host's
  /// configuration; the result is the token type, a blank and the access token.
  virtual veyra::Result<std::string> RefreshIAMToken() = 0;
  /// "ZORCLOUD_TRACE" when set, else the host's trace setting.
  virtual std::string Trace() const = 0;
  virtual std::string UserEmail() const = 0;
  virtual bool VersionCheckEnabled() const = 0;
};

/// Builds the context of one invocation for the plugin `name`; reads nothing from disk.
std::shared_ptr<PluginContext> InitPluginContext(std::string_view name);

}  // namespace plugin
