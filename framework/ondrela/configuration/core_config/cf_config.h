// The CF record: the Cloud Foundry part of the session, kept in ".cf/config.json" inside the
// host configuration directory. The plugin reads it only when the host record holds no token.
#pragma once

#include <memory>
#include <string>

#include "framework/ondrela/configuration/core_config/key_map.h"
#include "framework/ondrela/configuration/core_config/record_holder.h"
#include "framework/ondrela/configuration/persistor.h"
#include "framework/ondrela/configuration/core_config/models.h"

namespace core_config {

/// The version of the CF file that this system reads and writes.
inline constexpr long long kCFConfigVersion = 3;

/// The CF configuration file's record; fields in the file's key order.
struct CFConfigData : configuration::DataInterface {
  /// The version as read; every encoding writes kCFConfigVersion, and a file of another
  /// version loads as the empty record.
  long long ConfigVersion = 0;
  std::string Target;
  std::string APIVersion;
  std::string AuthorizationEndpoint;
  std::string LoggregatorEndpoint;
  std::string DopplerEndpoint;
  std::string UaaEndpoint;
  std::string RoutingAPIEndpoint;
  std::string AccessToken;
  std::string RefreshToken;
  std::string UAAOAuthClient;
  std::string UAAOAuthClientSecret;
  std::string SSHOAuthClient;
  models::OrganizationFields OrganizationFields;
  models::SpaceFields SpaceFields;
  bool SSLDisabled = false;
  unsigned long long AsyncTimeout = 0;
  std::string Trace;
  std::string ColorEnabled;
  std::string Locale;
  models::PluginRepoList PluginRepos;
  std::string MinCLIVersion;
  std::string MinRecommendedCLIVersion;

  /// Every key of the file as last read or written (memory only).
  KeyMap raw = KeyMap::object();

  /// The record's own fields as the file's object, in field order.
  gojson::Ordered ToJSON() const;
  /// Record writes stamp nothing here: the version is part of every encoding.
  void StampForWrite() {}

  /// The fields indented by two spaces.
  veyra::Result<std::string> Marshal() override;
  /// Reads the fields as the host record does; a version other than 3 resets the whole record
  /// (defaults included) and the key map, without an error.
  veyra::Result<> Unmarshal(std::string_view bytes) override;
};

/// Name and address of the community plugin repository, the CF record's default entry.
inline constexpr const char* kCFCommunityRepoName = "CF-Community";
inline constexpr const char* kCFCommunityRepoURL = "https://plugins.cloudfoundry.org";

/// The CF part of the session as the plugin context sees it.
class CFConfig {
 public:
  virtual ~CFConfig() = default;
  virtual std::string APIEndpoint() const = 0;
  virtual std::string APIVersion() const = 0;
  virtual std::string AuthenticationEndpoint() const = 0;
  virtual void ClearSession() = 0;
  virtual models::OrganizationFields CurrentOrganization() const = 0;
  /// "APIVersion" and "Target" both set.
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasTargetedOrganization() const = 0;
  virtual bool HasTargetedSpace() const = 0;
  /// "AccessToken" set; neither its form nor its expiry is examined.
  virtual bool IsLoggedIn() const = 0;
  virtual std::string MinCFCLIVersion() const = 0;
  virtual std::string MinRecommendedCFCLIVersion() const = 0;
  virtual std::string RoutingAPIEndpoint() const = 0;
  virtual std::string SSHOAuthClient() const = 0;
  virtual void SetAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetAPIVersion(const std::string& version) = 0;
  virtual void SetAuthenticationEndpoint(const std::string& endpoint) = 0;
  virtual void SetDopplerEndpoint(const std::string& endpoint) = 0;
  virtual void SetLoggregatorEndpoint(const std::string& endpoint) = 0;
  virtual void SetMinCFCLIVersion(const std::string& version) = 0;
  virtual void SetMinRecommendedCFCLIVersion(const std::string& version) = 0;
  virtual void SetOrganization(const models::OrganizationFields& org) = 0;
  virtual void SetRoutingAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetSpace(const models::SpaceFields& space) = 0;
  /// Written through the key map, so other keys of the file survive.
  virtual void SetUAARefreshToken(const std::string& token) = 0;
  /// Written through the key map, so other keys of the file survive.
  virtual void SetUAAToken(const std::string& token) = 0;
  virtual void SetUAAEndpoint(const std::string& endpoint) = 0;
  virtual std::string UAAEndpoint() const = 0;
  virtual std::string UAARefreshToken() const = 0;
  virtual std::string UAAToken() const = 0;
  virtual void UnsetAPI() = 0;
  virtual std::string UserEmail() const = 0;
  virtual std::string UserGUID() const = 0;
  virtual std::string Username() const = 0;
};

/// The guarded holder of the CF record.
class CFConfigHolder : public CFConfig {
 public:
  CFConfigHolder(CFConfigData data, std::shared_ptr<configuration::Persistor> persistor,
           ErrorHandler handler)
      : holder_(std::move(data), std::move(persistor), std::move(handler)) {}

  std::string APIEndpoint() const override;
  std::string APIVersion() const override;
  std::string AuthenticationEndpoint() const override;
  void ClearSession() override;
  models::OrganizationFields CurrentOrganization() const override;
  bool HasAPIEndpoint() const override;
  bool HasTargetedOrganization() const override;
  bool HasTargetedSpace() const override;
  bool IsLoggedIn() const override;
  std::string MinCFCLIVersion() const override;
  std::string MinRecommendedCFCLIVersion() const override;
  std::string RoutingAPIEndpoint() const override;
  std::string SSHOAuthClient() const override;
  void SetAPIEndpoint(const std::string& endpoint) override;
  void SetAPIVersion(const std::string& version) override;
  void SetAuthenticationEndpoint(const std::string& endpoint) override;
  void SetDopplerEndpoint(const std::string& endpoint) override;
  void SetLoggregatorEndpoint(const std::string& endpoint) override;
  void SetMinCFCLIVersion(const std::string& version) override;
  void SetMinRecommendedCFCLIVersion(const std::string& version) override;
  void SetOrganization(const models::OrganizationFields& org) override;
  void SetRoutingAPIEndpoint(const std::string& endpoint) override;
  void SetSpace(const models::SpaceFields& space) override;
  void SetUAARefreshToken(const std::string& token) override;
  void SetUAAToken(const std::string& token) override;
  void SetUAAEndpoint(const std::string& endpoint) override;
  std::string UAAEndpoint() const override;
  std::string UAARefreshToken() const override;
  std::string UAAToken() const override;
  void UnsetAPI() override;
  std::string UserEmail() const override;
  std::string UserGUID() const override;
  std::string Username() const override;

  /// The CF halves of the joined setters of the session record.
  void SetSSLDisabled(bool disabled);
  void SetLocale(const std::string& locale);
  void SetTrace(const std::string& trace);
  void SetColorEnabled(const std::string& colorEnabled);

 private:
  RecordHolder<CFConfigData> holder_;
};

/// The CF holder over `persistor`: "UAAOAuthClient" "cf", and when the file does not exist yet,
/// the community plugin repository as the one repository entry.
std::unique_ptr<CFConfigHolder> createCFConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> persistor, ErrorHandler errHandler);

}  // namespace core_config
