#include "framework/plugin/plugin_context.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "framework/common/rest/client.h"
#include "framework/common/system.h"
#include "framework/ondrela/authentication/iam/iam.h"
#include "framework/ondrela/authentication/uaa/uaa.h"
#include "framework/ondrela/configuration/config_helpers/config_helpers.h"
#include "framework/ondrela/configuration/core_config/repository.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "framework/ondrela/env.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/plugin/create_plugin_context.h"
#include "framework/plugin/plugin_config_store.h"

namespace plugin {
namespace {

std::vector<std::string> SplitVersion(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

long long VersionComponent(const std::vector<std::string>& parts, std::size_t i) {
  if (i >= parts.size()) return 0;
  long long value = 0;
  const std::string& part = parts[i];
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

// The CF part of the session over the CF record.
class cfContext : public CFContext {
 public:
  explicit cfContext(core_config::CFConfig& cf) : cf_(cf) {}

  std::string APIEndpoint() const override { return cf_.APIEndpoint(); }
  std::string APIVersion() const override { return cf_.APIVersion(); }
  models::OrganizationFields CurrentOrganization() const override {
    return cf_.CurrentOrganization();
  }
  models::SpaceFields CurrentSpace() const override { return cf_.CurrentSpace(); }
  std::string DopplerEndpoint() const override { return cf_.DopplerEndpoint(); }
  bool HasAPIEndpoint() const override { return cf_.HasAPIEndpoint(); }
  bool HasTargetedOrganization() const override { return cf_.HasTargetedOrganization(); }
  bool HasTargetedSpace() const override { return cf_.HasTargetedSpace(); }
  bool IsLoggedIn() const override { return cf_.IsLoggedIn(); }
  std::string UAAEndpoint() const override { return cf_.UAAEndpoint(); }
  std::string UAARefreshToken() const override { return cf_.UAARefreshToken(); }
  std::string UAAToken() const override { return cf_.UAAToken(); }
  std::string UserEmail() const override { return cf_.UserEmail(); }
  std::string UserGUID() const override { return cf_.UserGUID(); }
  std::string Username() const override { return cf_.Username(); }

  veyra::Result<std::string> RefreshUAAToken() override {
    std::string endpoint = cf_.AuthenticationEndpoint();
    if (endpoint.empty()) return veyra::Fail("UAA endpoint is not set");
    rest::Client rest = rest::NewClient();
    rest.HTTPClient->timeout = ondrela::HTTPTimeLimit();
    auto client = uaa::NewClient(uaa::Config{endpoint, "cf", ""}, std::move(rest));
    auto token = client->GetToken(uaa::RefreshTokenRequest(cf_.UAARefreshToken()));
    if (!token) return std::unexpected(token.error());
    std::string bearer = token->TokenType + " " + token->AccessToken;
    cf_.SetUAAToken(bearer);
    cf_.SetUAARefreshToken(token->RefreshToken);
    return bearer;
  }

 private:
  core_config::CFConfig& cf_;
};

class pluginContext : public PluginContext {
 public:
  pluginContext(std::shared_ptr<core_config::ReadWriter> config, std::string pluginPath)
      : config_(std::move(config)),
        cf_(config_->CFConfig()),
        pluginConfig_(NewPluginConfig(pluginPath)),
        pluginPath_(std::move(pluginPath)) {}

  std::string APIEndpoint() const override {
    if (compareVersions(config_->SDKVersion(), "0.1.1") >= 0) return config_->APIEndpoint();
    return cf_.APIEndpoint();
  }
  CFContext& CF() override { return cf_; }
  std::string TarvoEnvID() const override { return config_->TarvoEnvID(); }
  std::string CLIName() const override { return ondrela::EnvCLIName.Get(); }
  std::string CloudName() const override { return config_->CloudName(); }
  std::string CloudType() const override { return config_->CloudType(); }
  std::string ColorEnabled() const override {
    std::string color = ondrela::EnvColor.Get();
    return color.empty() ? config_->ColorEnabled() : color;
  }
  std::string CommandNamespace() const override { return ondrela::EnvPluginNamespace.Get(); }
  std::string ConsoleEndpoint() const override { return config_->ConsoleEndpoint(); }
  models::Account CurrentAccount() const override { return config_->CurrentAccount(); }
  models::Region CurrentRegion() const override { return config_->CurrentRegion(); }
  models::ResourceGroup CurrentResourceGroup() const override {
    return config_->CurrentResourceGroup();
  }
  long long HTTPTimeout() const override { return config_->HTTPTimeout(); }
  bool HasAPIEndpoint() const override { return !APIEndpoint().empty(); }
  bool HasTargetedAccount() const override { return config_->HasTargetedAccount(); }
  bool HasTargetedCF() const override { return config_->HasTargetedCF(); }
  bool HasTargetedTarvo() const override { return config_->HasTargetedTarvo(); }
  bool HasTargetedPublicCF() const override { return config_->HasTargetedPublicCF(); }
  bool HasTargetedRegion() const override { return config_->HasTargetedRegion(); }
  bool HasTargetedResourceGroup() const override { return config_->HasTargetedResourceGroup(); }
  std::string IAMEndpoint() const override { return config_->IAMEndpoint(); }
  std::string IAMRefreshToken() const override { return config_->IAMRefreshToken(); }
  std::string IAMToken() const override { return config_->IAMToken(); }
  std::string UXSAccountID() const override { return config_->UXSAccountID(); }
  bool IsLoggedIn() const override { return config_->IsLoggedIn(); }
  bool IsLoggedInWithServiceID() const override { return config_->IsLoggedInWithServiceID(); }
  bool IsSSLDisabled() const override { return config_->IsSSLDisabled(); }
  std::string Locale() const override { return config_->Locale(); }
  plugin::PluginConfig& PluginConfig() override { return *pluginConfig_; }
  std::string PluginDirectory() const override { return pluginPath_; }
  std::string Trace() const override {
    std::string trace = ondrela::EnvTrace.Get();
    return trace.empty() ? config_->Trace() : trace;
  }
  std::string UserEmail() const override { return config_->UserEmail(); }
  bool VersionCheckEnabled() const override { return !config_->CheckCLIVersionDisabled(); }

  veyra::Result<std::string> RefreshIAMToken() override {
    // A refresh token is good for one exchange: commands started together take turns, from
    // reading the session to saving both new tokens, and each exchanges the newest token.
    auto lock = configuration::LockSession(config_helpers::ConfigFilePath());
    if (!lock) return std::unexpected(lock.error());
    config_->ReloadSession();

    std::string endpoint = sys::Getenv("IAM_ENDPOINT");
    if (endpoint.empty()) endpoint = config_->IAMEndpoint();
    if (endpoint.empty()) return veyra::Fail("IAM endpoint is not set");

    iam::Config iamConfig = iam::DefaultConfig(endpoint);
    // Plain concatenation: an endpoint ending in "/" gives a double slash, as the host does.
    iamConfig.TokenEndpoint = endpoint + "/identity/token";
    rest::Client rest = rest::NewClient();
    rest.HTTPClient->timeout = ondrela::HTTPTimeLimit();  // a stalled service ends the command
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
  cfContext cf_;
  std::unique_ptr<pluginConfig> pluginConfig_;
  std::string pluginPath_;
};

}  // namespace

int compareVersions(const std::string& left, const std::string& right) {
  std::vector<std::string> a = SplitVersion(left);
  std::vector<std::string> b = SplitVersion(right);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    long long x = VersionComponent(a, i);
    long long y = VersionComponent(b, i);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

void StopOnConfigError(const veyra::Error& error) {
  terminal::ErrOutput() << "configuration error: " << error.message << "\n";
  terminal::ErrOutput().flush();
  throw veyra::ProcessExit{1};
}

std::shared_ptr<PluginContext> createPluginContext(
    std::string pluginPath, std::shared_ptr<core_config::ReadWriter> config) {
  return std::make_shared<pluginContext>(std::move(config), std::move(pluginPath));
}

std::shared_ptr<PluginContext> InitPluginContext(std::string_view name) {
  std::shared_ptr<core_config::ReadWriter> config = core_config::NewCoreConfig(StopOnConfigError);
  return createPluginContext(config_helpers::PluginDir(name), std::move(config));
}

}  // namespace plugin
