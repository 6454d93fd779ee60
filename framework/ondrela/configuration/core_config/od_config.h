// The host session record: what the host stores about the logged-in user in its "config.json".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "framework/ondrela/configuration/core_config/key_map.h"
#include "framework/ondrela/configuration/persistor.h"
#include "framework/ondrela/configuration/core_config/models.h"

namespace core_config {

/// The host configuration file's record; fields in the file's key order.
struct ODConfigData : configuration::DataInterface {
  std::string APIEndpoint;
  std::string ConsoleEndpoint;
  std::string CloudType;
  std::string CloudName;
  std::string Region;
  std::string RegionID;
  std::string IAMEndpoint;
  std::string IAMToken;
  std::string IAMRefreshToken;
  models::Account Account;
  models::ResourceGroup ResourceGroup;
  bool TarvoTargeted = false;
  std::string TarvoEnvID;
  std::optional<std::vector<models::PluginRepo>> PluginRepos;  ///< absent is written as null
  bool SSLDisabled = false;
  std::string Locale;
  std::string Trace;
  std::string ColorEnabled;
  long long HTTPTimeout = 0;
  std::string CLIInfoEndpoint;
  bool CheckCLIVersionDisabled = false;
  bool UsageStatsDisabled = false;
  std::string SDKVersion;
  std::chrono::nanoseconds UpdateCheckInterval{0};
  std::chrono::nanoseconds UpdateRetryCheckInterval{0};
  std::chrono::nanoseconds UpdateNotificationInterval{0};

  /// Every key of the file as last read or written (memory only).
  KeyMap raw = KeyMap::object();

  /// The record's own fields as the file's object, in field order.
  gojson::Ordered ToJSON() const;
  /// Record writes stamp the framework version that wrote them.
  void StampForWrite();

  /// The record's fields, indented by two spaces.
  veyra::Result<std::string> Marshal() override;
  /// Reads the fields (key case ignored, unknown keys ignored, absent keys kept), then the key
  /// map from the same bytes. A file holding null leaves the record and gives an empty map.
  veyra::Result<> Unmarshal(std::string_view bytes) override;
};

/// The framework version text stamped into "SDKVersion" by record writes ("0.3.0").
std::string FrameworkVersionText();

}  // namespace core_config
