// The host session record as the plugin sees it: the host's "config.json" joined with the CF
// record. Every setter writes its file through before it returns; load and save errors go to
// the error handler given at construction.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "framework/ondrela/configuration/core_config/cf_config.h"
#include "framework/ondrela/configuration/core_config/models.h"

namespace core_config {

/// The joined host and CF session records.
class ReadWriter {
 public:
  virtual ~ReadWriter() = default;
  virtual std::string APIEndpoint() const = 0;
  /// The CF record's view; it lives as long as this object.
  virtual core_config::CFConfig& CFConfig() = 0;
  virtual std::string CLIInfoEndpoint() const = 0;
  virtual bool CheckCLIVersionDisabled() const = 0;
  /// Empties the tokens, account and resource group of the host record, then the tokens,
  /// organization and space of the CF record. Endpoints and region stay.
  virtual void ClearSession() = 0;
  /// Reads the host file afresh, dropping what an earlier read loaded (another process may have
  /// changed it since); a load error goes to the error handler.
  virtual void ReloadSession() = 0;
  virtual std::string CloudName() const = 0;
  virtual std::string CloudType() const = 0;
  virtual std::string ColorEnabled() const = 0;
  virtual std::string ConsoleEndpoint() const = 0;
  virtual models::Account CurrentAccount() const = 0;
  virtual models::Region CurrentRegion() const = 0;
  virtual models::ResourceGroup CurrentResourceGroup() const = 0;
  virtual long long HTTPTimeout() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  /// The account GUID is set.
  virtual bool HasTargetedAccount() const = 0;
  virtual bool HasTargetedCF() const = 0;
  virtual bool HasTargetedPublicCF() const = 0;
  /// The region name is set (the identifier alone does not count).
  virtual bool HasTargetedRegion() const = 0;
  /// The resource group's GUID and name are both set.
  virtual bool HasTargetedResourceGroup() const = 0;
  virtual bool HasTargetedTarvo() const = 0;
  virtual std::string IAMEndpoint() const = 0;
  virtual std::string IAMID() const = 0;
  virtual std::string IAMRefreshToken() const = 0;
  virtual std::string IAMToken() const = 0;
  /// The host token is set, else the CF token is (the CF file is read only then).
  virtual bool IsLoggedIn() const = 0;
  virtual bool IsLoggedInWithServiceID() const = 0;
  virtual bool IsSSLDisabled() const = 0;
  virtual std::string Locale() const = 0;
  /// The first repository whose name matches ignoring case, and whether there was one.
  virtual std::pair<models::PluginRepo, bool> PluginRepo(const std::string& name) const = 0;
  virtual std::vector<models::PluginRepo> PluginRepos() const = 0;
  virtual std::string SDKVersion() const = 0;
  virtual void SetAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetAccount(const models::Account& account) = 0;
  virtual void SetCLIInfoEndpoint(const std::string& endpoint) = 0;
  virtual void SetCheckCLIVersionDisabled(bool disabled) = 0;
  virtual void SetCloudName(const std::string& name) = 0;
  virtual void SetCloudType(const std::string& type) = 0;
  /// Host record first, then the CF record.
  virtual void SetColorEnabled(const std::string& enabled) = 0;
  virtual void SetConsoleEndpoint(const std::string& endpoint) = 0;
  virtual void SetHTTPTimeout(long long timeout) = 0;
  virtual void SetIAMEndpoint(const std::string& endpoint) = 0;
  /// Written through the key map: every other key of the file survives unchanged.
  virtual void SetIAMRefreshToken(const std::string& token) = 0;
  /// Written through the key map: every other key of the file survives unchanged.
  virtual void SetIAMToken(const std::string& token) = 0;
  /// Host record first, then the CF record.
  virtual void SetLocale(const std::string& locale) = 0;
  /// Appends the repository, even when one of that name is there already.
  virtual void SetPluginRepo(const models::PluginRepo& repo) = 0;
  virtual void SetRegion(const models::Region& region) = 0;
  virtual void SetResourceGroup(const models::ResourceGroup& group) = 0;
  /// Host record first, then the CF record.
  virtual void SetSSLDisabled(bool disabled) = 0;
  virtual void SetTarvoEnvID(const std::string& id) = 0;
  virtual void SetTarvoTargeted(bool targeted) = 0;
  /// Host record first, then the CF record.
  virtual void SetTrace(const std::string& trace) = 0;
  virtual void SetUpdateCheckInterval(std::chrono::nanoseconds interval) = 0;
  virtual void SetUpdateNotificationInterval(std::chrono::nanoseconds interval) = 0;
  virtual void SetUpdateRetryCheckInterval(std::chrono::nanoseconds interval) = 0;
  virtual void SetUsageStatsDisabled(bool disabled) = 0;
  virtual std::string TarvoEnvID() const = 0;
  virtual std::string Trace() const = 0;
  virtual std::string UXSAccountID() const = 0;
  /// Empties the host's endpoints and region and the CF endpoints, one save per step.
  virtual void UnsetAPI() = 0;
  /// Removes the first repository whose name matches ignoring case; the file is rewritten
  /// even when none matched.
  virtual void UnsetPluginRepo(const std::string& repoName) = 0;
  virtual std::chrono::nanoseconds UpdateCheckInterval() const = 0;
  virtual std::chrono::nanoseconds UpdateNotificationInterval() const = 0;
  virtual std::chrono::nanoseconds UpdateRetryCheckInterval() const = 0;
  virtual bool UsageStatsDisabled() const = 0;
  virtual std::string UserDisplayText() const = 0;
  virtual std::string UserEmail() const = 0;
};

}  // namespace core_config
