#include "framework/plugin/plugin_context.h"

#include <chrono>

#include "framework/common/rest/client.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/authentication/iam.h"
#include "framework/ondrela/configuration/config_helpers.h"
#include "framework/ondrela/configuration/core_config/repository.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "framework/ondrela/env.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/plugin/create_plugin_context.h"
#include "framework/plugin/plugin_config_store.h"

namespace plugin {
namespace {

// A stored access token is taken instead of an exchange only when it has this long to live.
constexpr auto kStoredTokenMargin = std::chrono::minutes(5);

// Whether `expiry` is more than kStoredTokenMargin after `now`; either may be at the far end of
// the clock's range (an "exp" centuries away), where their difference would not fit.
bool LivesLongEnough(std::chrono::system_clock::time_point expiry,
                     std::chrono::system_clock::time_point now) {
  if (expiry <= now) return false;
  std::chrono::system_clock::rep left = 0;
  if (__builtin_sub_overflow(expiry.time_since_epoch().count(), now.time_since_epoch().count(),
                             &left)) {
    return true;  // farther apart than the clock can count
  }
  return std::chrono::system_clock::duration(left) > kStoredTokenMargin;
}

class HostPluginContext : public PluginContext {
 public:
  HostPluginContext(std::shared_ptr<core_config::ReadWriter> config, const std::string& pluginPath,
                    std::string sessionFile)
      : config_(std::move(config)),
        pluginConfig_(NewPluginConfig(pluginPath)),
        sessionFile_(std::move(sessionFile)) {}

  std::string CLIName() const override { return ondrela::EnvCLIName.Get(); }
  models::Region CurrentRegion() const override { return config_->CurrentRegion(); }
  bool IsLoggedIn() const override { return config_->IsLoggedIn(); }
  std::string Locale() const override { return config_->Locale(); }
  plugin::PluginConfig& PluginConfig() override { return *pluginConfig_; }

  veyra::Result<std::string> RefreshIAMToken(int attempts) override {
    // A refresh token is good for one exchange: commands started together take turns, from
    // reading the session to saving both new tokens, and each exchanges the newest token.
    const std::string readBefore = config_->IAMRefreshToken();
    auto lock = configuration::LockSession(sessionFile_);
    if (!lock) return std::unexpected(lock.error());
    config_->ReloadSession();

    std::string endpoint = sys::Getenv("IAM_ENDPOINT");
    if (endpoint.empty()) endpoint = config_->IAMEndpoint();
    if (endpoint.empty()) return veyra::Fail("IAM endpoint is not set");

    // Another command (or a login) stored new tokens while this one waited: they are as fresh
    // as an exchange of its own would give, which would only spend the refresh token again.
    // The lock is let go at once.
    if (config_->IAMRefreshToken() != readBefore) {
      const std::string stored = config_->IAMToken();
      const auto expiry = core_config::NewIAMTokenInfo(stored).Expiry;
      // A token without a readable expiry counts as expiring.
      if (expiry != std::chrono::system_clock::time_point{} &&
          LivesLongEnough(expiry, sys::Now())) {
        return stored;
      }
    }

    iam::Config iamConfig = iam::DefaultConfig(endpoint);
    rest::Client rest = rest::NewClient();
    rest.HTTPClient->timeout = ondrela::HTTPTimeLimit();  // a stalled service ends the command
    // The lock is held while the attempts last: no other command can take the session's
    // refresh token between them.
    rest.Retries.attempts = attempts;
    rest.Retries.repeat = http::retry::Repeat::kAtMostOnce;
    if (ondrela::TraceOn()) {
      rest.Retries.trace = [](const std::string& line) {
        terminal::Output() << line << "\n";
        terminal::Output().flush();
      };
    }
    auto client = iam::NewClient(std::move(iamConfig), std::move(rest));
    auto token = client->GetToken(iam::RefreshTokenRequest(config_->IAMRefreshToken()));
    if (!token) return std::unexpected(token.error());

    std::string bearer = token->TokenType + " " + token->AccessToken;
    config_->SetIAMToken(bearer);
    config_->SetIAMRefreshToken(token->RefreshToken);
    return bearer;
  }

 private:
  std::shared_ptr<core_config::ReadWriter> config_;
  std::unique_ptr<PluginConfigStore> pluginConfig_;
  std::string sessionFile_;  // the host configuration file, which the session lock guards
};

}  // namespace

void StopOnConfigError(const veyra::Error& error) {
  terminal::ErrOutput() << "configuration error: " << error.message << "\n";
  terminal::ErrOutput().flush();
  throw veyra::ProcessExit{1};
}

std::shared_ptr<PluginContext> createPluginContext(std::string pluginPath,
                                                   std::shared_ptr<core_config::ReadWriter> config,
                                                   std::string sessionFile) {
  return std::make_shared<HostPluginContext>(std::move(config), std::move(pluginPath),
                                             std::move(sessionFile));
}

std::shared_ptr<PluginContext> InitPluginContext(std::string_view name) {
  // The host's files are located once; the session record, the plugin's directory and the
  // session lock all use what this one look found.
  const config_helpers::HostFiles files = config_helpers::LocateHostFiles();
  // Before any file of the configuration directory is read.
  if (auto refused = config_helpers::CheckConfigDir(files); !refused) {
    StopOnConfigError(refused.error());
  }
  std::shared_ptr<core_config::ReadWriter> config =
      core_config::NewCoreConfig(files, StopOnConfigError);
  return createPluginContext(files.PluginDir(name), std::move(config), files.configFile);
}

}  // namespace plugin
