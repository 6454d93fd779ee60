// The joined session configuration behind ReadWriter, and the constructors the plugin context
// uses to build it over the host's files.
#pragma once

#include <memory>

#include "framework/ondrela/configuration/config_helpers.h"
#include "framework/ondrela/configuration/core_config/cf_config.h"
#include "framework/ondrela/configuration/core_config/od_config.h"
#include "framework/ondrela/configuration/core_config/read_writer.h"
#include "framework/ondrela/configuration/core_config/record_holder.h"
#include "framework/ondrela/configuration/persistor.h"

namespace core_config {

/// The guarded holder of the host record.
using ODConfigHolder = RecordHolder<ODConfigData>;

/// The CF holder as the joined configuration offers it: its `UnsetAPI` also clears the host's
/// Tarvo target afterwards.
class CFConfigWrapper : public CFConfig {
 public:
  CFConfigWrapper(std::unique_ptr<CFConfigHolder> cf, ODConfigHolder& od)
      : cf_(std::move(cf)), od_(od) {}

  std::string APIEndpoint() const override { return cf_->APIEndpoint(); }
  std::string APIVersion() const override { return cf_->APIVersion(); }
  std::string AuthenticationEndpoint() const override { return cf_->AuthenticationEndpoint(); }
  void ClearSession() override { cf_->ClearSession(); }
  models::OrganizationFields CurrentOrganization() const override {
    return cf_->CurrentOrganization();
  }
  bool HasAPIEndpoint() const override { return cf_->HasAPIEndpoint(); }
  bool HasTargetedOrganization() const override { return cf_->HasTargetedOrganization(); }
  bool HasTargetedSpace() const override { return cf_->HasTargetedSpace(); }
  bool IsLoggedIn() const override { return cf_->IsLoggedIn(); }
  std::string MinCFCLIVersion() const override { return cf_->MinCFCLIVersion(); }
  std::string MinRecommendedCFCLIVersion() const override {
    return cf_->MinRecommendedCFCLIVersion();
  }
  std::string RoutingAPIEndpoint() const override { return cf_->RoutingAPIEndpoint(); }
  std::string SSHOAuthClient() const override { return cf_->SSHOAuthClient(); }
  void SetAPIEndpoint(const std::string& v) override { cf_->SetAPIEndpoint(v); }
  void SetAPIVersion(const std::string& v) override { cf_->SetAPIVersion(v); }
  void SetAuthenticationEndpoint(const std::string& v) override {
    cf_->SetAuthenticationEndpoint(v);
  }
  void SetDopplerEndpoint(const std::string& v) override { cf_->SetDopplerEndpoint(v); }
  void SetLoggregatorEndpoint(const std::string& v) override { cf_->SetLoggregatorEndpoint(v); }
  void SetMinCFCLIVersion(const std::string& v) override { cf_->SetMinCFCLIVersion(v); }
  void SetMinRecommendedCFCLIVersion(const std::string& v) override {
    cf_->SetMinRecommendedCFCLIVersion(v);
  }
  void SetOrganization(const models::OrganizationFields& v) override { cf_->SetOrganization(v); }
  void SetRoutingAPIEndpoint(const std::string& v) override { cf_->SetRoutingAPIEndpoint(v); }
  void SetSpace(const models::SpaceFields& v) override { cf_->SetSpace(v); }
  void SetUAARefreshToken(const std::string& v) override { cf_->SetUAARefreshToken(v); }
  void SetUAAToken(const std::string& v) override { cf_->SetUAAToken(v); }
  void SetUAAEndpoint(const std::string& v) override { cf_->SetUAAEndpoint(v); }
  std::string UAAEndpoint() const override { return cf_->UAAEndpoint(); }
  std::string UAARefreshToken() const override { return cf_->UAARefreshToken(); }
  std::string UAAToken() const override { return cf_->UAAToken(); }
  void UnsetAPI() override;
  std::string UserEmail() const override { return cf_->UserEmail(); }
  std::string UserGUID() const override { return cf_->UserGUID(); }
  std::string Username() const override { return cf_->Username(); }

  /// The CF holder itself, for the joined setters.
  CFConfigHolder& holder() { return *cf_; }

 private:
  std::unique_ptr<CFConfigHolder> cf_;
  ODConfigHolder& od_;
};

/// Builds the joined configuration over the host's default files ("config.json" and
/// ".cf/config.json" in the configuration directory); the paths are computed once, here.
std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler errHandler);
/// Builds the joined configuration over the files in `files`, located by the caller.
std::unique_ptr<ReadWriter> NewCoreConfig(const config_helpers::HostFiles& files,
                                          ErrorHandler errHandler);

/// Builds the joined configuration over the given persistors. Nothing is read except whether
/// the CF file exists.
std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> cfPersistor,
    std::shared_ptr<configuration::Persistor> odPersistor, ErrorHandler errHandler);

}  // namespace core_config
