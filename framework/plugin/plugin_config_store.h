// The settings store behind PluginConfig, over the plugin's "config.json".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "framework/ondrela/configuration/persistor.h"
#include "framework/plugin/plugin_config.h"

namespace plugin {

/// Receives the error of the store's first load.
using LoadErrorHandler = std::function<void(const veyra::Error&)>;

/// The handler the plugin runs with: the cause on standard error, then the invocation stops.
void StopOnLoadError(const veyra::Error& error);

/// The settings store. It loads its file once, on first use (creating the directory, and the
/// file from the empty map when it is missing), and never re-reads it; every Set and Erase
/// rewrites the whole file as indented JSON with sorted keys.
class PluginConfigStore : public PluginConfig {
 public:
  PluginConfigStore(std::shared_ptr<configuration::Persistor> persistor,
                    LoadErrorHandler onLoadError);

  veyra::Result<> Erase(const std::string& name) override;
  bool Exists(const std::string& name) const override;
  Value Get(const std::string& name) const override;
  veyra::Result<bool> GetBool(const std::string& name) const override;
  veyra::Result<bool> GetBoolWithDefault(const std::string& name, bool defaultValue) const override;
  veyra::Result<double> GetFloat(const std::string& name) const override;
  veyra::Result<std::vector<double>> GetFloatSlice(const std::string& name) const override;
  veyra::Result<double> GetFloatWithDefault(const std::string& name,
                                            double defaultValue) const override;
  veyra::Result<long long> GetInt(const std::string& name) const override;
  veyra::Result<std::vector<long long>> GetIntSlice(const std::string& name) const override;
  veyra::Result<long long> GetIntWithDefault(const std::string& name,
                                             long long defaultValue) const override;
  veyra::Result<std::string> GetString(const std::string& name) const override;
  veyra::Result<Value> GetStringMap(const std::string& name) const override;
  veyra::Result<std::map<std::string, std::string>> GetStringMapString(
      const std::string& name) const override;
  veyra::Result<std::vector<std::string>> GetStringSlice(const std::string& name) const override;
  veyra::Result<std::string> GetStringWithDefault(const std::string& name,
                                                  const std::string& defaultValue) const override;
  Value GetWithDefault(const std::string& name, const Value& defaultValue) const override;
  veyra::Result<> Set(const std::string& name, const Value& value) override;

  /// The stored array unchanged; an empty array when nothing is stored.
  veyra::Result<Value> GetSlice(const std::string& name) const;

 private:
  class MapData;
  void ensureLoaded() const;
  veyra::Result<> save();

  mutable std::once_flag loaded_;
  mutable std::shared_mutex mutex_;
  mutable Value pd_ = Value::object();
  std::shared_ptr<configuration::Persistor> persistor_;
  LoadErrorHandler onLoadError_;
};

/// The store over "config.json" in `pluginDir`, empty and not yet loaded; load errors stop the
/// invocation.
std::unique_ptr<PluginConfigStore> NewPluginConfig(const std::string& pluginDir);

}  // namespace plugin
