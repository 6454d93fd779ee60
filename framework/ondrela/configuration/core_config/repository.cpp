#include "framework/ondrela/configuration/core_config/repository.h"

#include <algorithm>

#include "framework/common/text/text.h"
#include "framework/ondrela/configuration/config_helpers.h"
#include "framework/ondrela/configuration/core_config/token_info.h"

namespace core_config {
namespace {

class Repository : public ReadWriter {
 public:
  Repository(std::shared_ptr<configuration::Persistor> odPersistor,
             std::unique_ptr<CFConfigHolder> cf, ErrorHandler errHandler)
      : od_(ODConfigData(), std::move(odPersistor), std::move(errHandler)),
        cf_(std::move(cf), od_) {}

  // Host record getters.
  std::string APIEndpoint() const override { return get(&ODConfigData::APIEndpoint); }
  std::string CLIInfoEndpoint() const override { return get(&ODConfigData::CLIInfoEndpoint); }
  bool CheckCLIVersionDisabled() const override {
    return get(&ODConfigData::CheckCLIVersionDisabled);
  }
  std::string CloudName() const override { return get(&ODConfigData::CloudName); }
  std::string CloudType() const override { return get(&ODConfigData::CloudType); }
  std::string ColorEnabled() const override { return get(&ODConfigData::ColorEnabled); }
  std::string ConsoleEndpoint() const override { return get(&ODConfigData::ConsoleEndpoint); }
  models::Account CurrentAccount() const override { return get(&ODConfigData::Account); }
  // The identifier goes first and the name second, the reverse of the record's field order. Both
  // are taken in one read, so they belong to the same region.
  models::Region CurrentRegion() const override {
    return od_.Read([](const ODConfigData& d) { return models::Region{d.RegionID, d.Region}; });
  }
  models::ResourceGroup CurrentResourceGroup() const override {
    return get(&ODConfigData::ResourceGroup);
  }
  long long HTTPTimeout() const override { return get(&ODConfigData::HTTPTimeout); }
  bool HasAPIEndpoint() const override { return !APIEndpoint().empty(); }
  bool HasTargetedAccount() const override {
    return od_.Read([](const ODConfigData& d) { return !d.Account.GUID.empty(); });
  }
  bool HasTargetedRegion() const override {
    return od_.Read([](const ODConfigData& d) { return !d.Region.empty(); });
  }
  bool HasTargetedResourceGroup() const override {
    return od_.Read([](const ODConfigData& d) {
      return !d.ResourceGroup.GUID.empty() && !d.ResourceGroup.Name.empty();
    });
  }
  std::string IAMEndpoint() const override { return get(&ODConfigData::IAMEndpoint); }
  std::string IAMRefreshToken() const override { return get(&ODConfigData::IAMRefreshToken); }
  std::string IAMToken() const override { return get(&ODConfigData::IAMToken); }
  bool IsSSLDisabled() const override { return get(&ODConfigData::SSLDisabled); }
  std::string Locale() const override { return get(&ODConfigData::Locale); }
  // An absent list and an empty one both come back as an empty vector, so callers cannot tell a
  // null in the file from an empty array.
  std::vector<models::PluginRepo> PluginRepos() const override {
    return od_.Read([](const ODConfigData& d) {
      return d.PluginRepos.value_or(std::vector<models::PluginRepo>{});
    });
  }
  // The search runs on a copy of the list, so the lock is already released while names are
  // compared, and later changes do not affect the returned entry.
  std::pair<models::PluginRepo, bool> PluginRepo(const std::string& name) const override {
    std::vector<models::PluginRepo> repos = PluginRepos();
    for (const models::PluginRepo& repo : repos) {
      if (text::EqualFoldASCII(repo.Name, name)) return {repo, true};
    }
    return {models::PluginRepo{}, false};
  }
  std::string SDKVersion() const override { return get(&ODConfigData::SDKVersion); }
  std::string TarvoEnvID() const override { return get(&ODConfigData::TarvoEnvID); }
  std::string Trace() const override { return get(&ODConfigData::Trace); }
  std::chrono::nanoseconds UpdateCheckInterval() const override {
    return get(&ODConfigData::UpdateCheckInterval);
  }
  std::chrono::nanoseconds UpdateNotificationInterval() const override {
    return get(&ODConfigData::UpdateNotificationInterval);
  }
  std::chrono::nanoseconds UpdateRetryCheckInterval() const override {
    return get(&ODConfigData::UpdateRetryCheckInterval);
  }
  bool UsageStatsDisabled() const override { return get(&ODConfigData::UsageStatsDisabled); }

  // Host record setters (record path).
  void SetAPIEndpoint(const std::string& v) override { set(&ODConfigData::APIEndpoint, v); }
  void SetAccount(const models::Account& v) override { set(&ODConfigData::Account, v); }
  void SetCLIInfoEndpoint(const std::string& v) override { set(&ODConfigData::CLIInfoEndpoint, v); }
  void SetCheckCLIVersionDisabled(bool v) override {
    set(&ODConfigData::CheckCLIVersionDisabled, v);
  }
  void SetCloudName(const std::string& v) override { set(&ODConfigData::CloudName, v); }
  void SetCloudType(const std::string& v) override { set(&ODConfigData::CloudType, v); }
  void SetConsoleEndpoint(const std::string& v) override { set(&ODConfigData::ConsoleEndpoint, v); }
  void SetHTTPTimeout(long long v) override { set(&ODConfigData::HTTPTimeout, v); }
  void SetIAMEndpoint(const std::string& v) override { set(&ODConfigData::IAMEndpoint, v); }
  void SetPluginRepo(const models::PluginRepo& repo) override {
    od_.Write([&](ODConfigData& d) {
      // A null list has no vector to append to, so one is created first. From then on the file
      // holds an array instead of null.
      if (!d.PluginRepos) d.PluginRepos.emplace();
      d.PluginRepos->push_back(repo);
    });
  }
  void UnsetPluginRepo(const std::string& repoName) override {
    od_.Write([&](ODConfigData& d) {
      // This return ends only the callback; `Write` still stamps and saves the record, and the
      // absent list stays absent.
      if (!d.PluginRepos) return;
      auto& repos = *d.PluginRepos;
      auto found = std::find_if(repos.begin(), repos.end(), [&](const models::PluginRepo& r) {
        return text::EqualFoldASCII(r.Name, repoName);
      });
      // One entry is removed per call: with "Repo" and "repo" stored, unsetting "REPO" removes the
      // first and leaves the second.
      if (found != repos.end()) repos.erase(found);
    });
  }
  void SetRegion(const models::Region& region) override {
    // Name and identifier change in one write, so no reader sees the new name beside the old
    // identifier.
    od_.Write([&](ODConfigData& d) {
      d.Region = region.Name;
      d.RegionID = region.PlexaID;
    });
  }
  void SetResourceGroup(const models::ResourceGroup& v) override {
    set(&ODConfigData::ResourceGroup, v);
  }
  void SetTarvoEnvID(const std::string& v) override { set(&ODConfigData::TarvoEnvID, v); }
  void SetTarvoTargeted(bool v) override { set(&ODConfigData::TarvoTargeted, v); }
  void SetUpdateCheckInterval(std::chrono::nanoseconds v) override {
    set(&ODConfigData::UpdateCheckInterval, v);
  }
  void SetUpdateNotificationInterval(std::chrono::nanoseconds v) override {
    set(&ODConfigData::UpdateNotificationInterval, v);
  }
  void SetUpdateRetryCheckInterval(std::chrono::nanoseconds v) override {
    set(&ODConfigData::UpdateRetryCheckInterval, v);
  }
  void SetUsageStatsDisabled(bool v) override { set(&ODConfigData::UsageStatsDisabled, v); }

  // Token writes keep every key of the file.
  void SetIAMToken(const std::string& token) override {
    // The key text and the field must denote the same value, since the file is saved from the key
    // map while getters read the field. This path does not stamp the record, so "SDKVersion" stays
    // as it was.
    od_.WriteKey("IAMToken", &ODConfigData::IAMToken, token);
  }
  void SetIAMRefreshToken(const std::string& token) override {
    od_.WriteKey("IAMRefreshToken", &ODConfigData::IAMRefreshToken, token);
  }

  // Joined setters: host record first, then the CF record.
  void SetSSLDisabled(bool v) override {
    set(&ODConfigData::SSLDisabled, v);
    // Uses the CF holder directly. A failed host save goes to the error handler and does not stop
    // this second write, so the two files can end up with different values.
    cf_.holder().SetSSLDisabled(v);
  }
  void SetLocale(const std::string& v) override {
    set(&ODConfigData::Locale, v);
    cf_.holder().SetLocale(v);
  }
  void SetTrace(const std::string& v) override {
    set(&ODConfigData::Trace, v);
    cf_.holder().SetTrace(v);
  }
  void SetColorEnabled(const std::string& v) override {
    set(&ODConfigData::ColorEnabled, v);
    cf_.holder().SetColorEnabled(v);
  }

  // Derived from the tokens or joining both records.
  bool IsLoggedIn() const override {
    // A non-empty host token is enough; neither its contents nor its expiry is examined at this
    // point.
    if (!IAMToken().empty()) return true;
    return cf_.IsLoggedIn();
  }
  bool IsLoggedInWithServiceID() const override {
    return od_.Read([](const ODConfigData& d) {
      // A token that cannot be decoded gives an empty subject type, so the answer is false even
      // though `IsLoggedIn` is true for the same token.
      return !d.IAMToken.empty() && NewIAMTokenInfo(d.IAMToken).SubjectType == "ServiceId";
    });
  }
  std::string UserEmail() const override {
    std::string email =
        od_.Read([](const ODConfigData& d) { return NewIAMTokenInfo(d.IAMToken).UserEmail; });
    // The CF record is consulted when the host token is empty, undecodable or carries no email.
    if (!email.empty()) return email;
    return cf_.UserEmail();
  }
  // Falls back to the token's subject when it has no email. Unlike `UserEmail`, it does not turn
  // to the CF record, so without a readable host token the text is empty.
  std::string UserDisplayText() const override {
    return od_.Read([](const ODConfigData& d) {
      IAMTokenInfo info = NewIAMTokenInfo(d.IAMToken);
      return info.UserEmail.empty() ? info.Subject : info.UserEmail;
    });
  }
  std::string IAMID() const override {
    return od_.Read([](const ODConfigData& d) { return NewIAMTokenInfo(d.IAMToken).IAMID; });
  }
  std::string UXSAccountID() const override {
    return NewIAMTokenInfo(IAMToken()).Accounts.UXSAccountID;
  }
  bool HasTargetedCF() const override { return cf_.HasAPIEndpoint(); }
  // The CF endpoint decides whether there is a target at all, and the Tarvo flag then splits it in
  // two. With an endpoint set, exactly one of this and `HasTargetedPublicCF` holds for a given
  // record state; without one, both are false.
  bool HasTargetedTarvo() const override {
    return HasTargetedCF() && get(&ODConfigData::TarvoTargeted);
  }
  bool HasTargetedPublicCF() const override {
    return HasTargetedCF() && !get(&ODConfigData::TarvoTargeted);
  }
  void ClearSession() override {
    // All four fields are emptied in one write, so no reader finds an account left over without
    // its token.
    od_.Write([](ODConfigData& d) {
      d.IAMToken.clear();
      d.IAMRefreshToken.clear();
      d.Account = {};
      d.ResourceGroup = {};
    });
    cf_.ClearSession();
  }
  // Only the host record is read again. If the load fails, the record held so far stays in use.
  void ReloadSession() override { od_.Reload(); }
  void UnsetAPI() override {
    od_.Write([](ODConfigData& d) {
      d.APIEndpoint.clear();
      d.Region.clear();
      d.RegionID.clear();
      d.ConsoleEndpoint.clear();
      d.IAMEndpoint.clear();
      d.CloudName.clear();
      d.CloudType.clear();
    });
    // These two setters each save the host file, and `cf_.UnsetAPI()` then clears the same two
    // fields again after the CF record, making five host writes in all. Tokens, account and
    // resource group are not touched.
    SetTarvoTargeted(false);
    SetTarvoEnvID("");
    cf_.UnsetAPI();
  }
  // Hands out the wrapper rather than the inner holder, so that `UnsetAPI` called through this
  // view also clears the host's Tarvo target.
  core_config::CFConfig& CFConfig() override { return cf_; }

 private:
  template <class T>
  T get(T ODConfigData::*field) const {
    // The lambda's deduced return type makes this a copy. Returning a reference would let callers
    // read the field after the lock is gone.
    return od_.Read([field](const ODConfigData& d) { return d.*field; });
  }
  template <class T, class V>
  void set(T ODConfigData::*field, const V& value) {
    // Capturing by reference is sound because `Write` runs the callback before it returns.
    od_.Write([&](ODConfigData& d) { d.*field = value; });
  }

  ODConfigHolder od_;
  CFConfigWrapper cf_;
};

}  // namespace

void CFConfigWrapper::UnsetAPI() {
  cf_->UnsetAPI();
  od_.Write([](ODConfigData& d) { d.TarvoEnvID.clear(); });
  od_.Write([](ODConfigData& d) { d.TarvoTargeted = false; });
}

std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler errHandler) {
  return NewCoreConfig(config_helpers::LocateHostFiles(), std::move(errHandler));
}

std::unique_ptr<ReadWriter> NewCoreConfig(const config_helpers::HostFiles& files,
                                          ErrorHandler errHandler) {
  // Both files hold tokens.
  auto cfPersistor = std::make_shared<configuration::DiskPersistor>(files.cfConfigFile, true);
  auto odPersistor = std::make_shared<configuration::DiskPersistor>(files.configFile, true);
  return NewCoreConfigFromPersistor(std::move(cfPersistor), std::move(odPersistor),
                                    std::move(errHandler));
}

std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> cfPersistor,
    std::shared_ptr<configuration::Persistor> odPersistor, ErrorHandler errHandler) {
  auto cf = createCFConfigFromPersistor(std::move(cfPersistor), errHandler);
  return std::make_unique<Repository>(std::move(odPersistor), std::move(cf), std::move(errHandler));
}

}  // namespace core_config
