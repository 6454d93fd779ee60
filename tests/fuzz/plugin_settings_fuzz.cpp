// The plugin's settings file: any bytes as its contents, then every stored name (and a few
// absent ones) read through each typed getter. Setting a value read back from the file writes
// a file that reads the same value again.
#include <memory>
#include <nlohmann/json.hpp>

#include "framework/plugin/plugin_config_store.h"
#include "tests/fuzz/fuzz.h"

namespace {

// Holds the settings file in memory: loading reads the fuzz bytes, saving keeps the new bytes.
class MemoryPersistorForFuzz : public configuration::Persistor {
 public:
  explicit MemoryPersistorForFuzz(std::string bytes) : bytes_(std::move(bytes)) {}
  bool Exists() const override { return true; }
  veyra::Result<> Load(configuration::DataInterface& data) override {
    return data.Unmarshal(bytes_);
  }
  veyra::Result<> Save(configuration::DataInterface& data) override {
    auto written = data.Marshal();
    if (!written) return std::unexpected(written.error());
    bytes_ = std::move(*written);
    return {};
  }
  std::string bytes_;
};

void ReadEveryWay(const plugin::PluginConfigStore& config, const std::string& name) {
  (void)config.Exists(name);
  (void)config.Get(name);
  (void)config.GetBool(name);
  (void)config.GetBoolWithDefault(name, true);
  (void)config.GetFloat(name);
  (void)config.GetFloatSlice(name);
  (void)config.GetFloatWithDefault(name, 1.5);
  (void)config.GetInt(name);
  (void)config.GetIntSlice(name);
  (void)config.GetIntWithDefault(name, 7);
  (void)config.GetString(name);
  (void)config.GetStringMap(name);
  (void)config.GetStringMapString(name);
  (void)config.GetStringSlice(name);
  (void)config.GetStringWithDefault(name, "d");
  (void)config.GetWithDefault(name, plugin::Value("d"));
  (void)config.GetSlice(name);
}

}  // namespace

VEYRA_FUZZ_TARGET(plugin_settings) {
  auto persistor = std::make_shared<MemoryPersistorForFuzz>(std::string(FuzzText(data, size)));
  bool failed = false;
  plugin::PluginConfigStore config(persistor, [&](const veyra::Error&) { failed = true; });
  ReadEveryWay(config, "TARGET_REGION");
  if (failed) return 0;
  ReadEveryWay(config, "");
  auto stored = nlohmann::json::parse(FuzzText(data, size), nullptr, false);
  if (!stored.is_object()) return 0;
  for (const auto& [name, value] : stored.items()) {
    ReadEveryWay(config, name);
    const plugin::Value before = config.Get(name);
    if (!config.Set(name, before)) continue;
    auto reread = std::make_shared<MemoryPersistorForFuzz>(persistor->bytes_);
    plugin::PluginConfigStore again(reread, [](const veyra::Error&) { FUZZ_CHECK(false); });
    FUZZ_CHECK(again.Get(name) == before);
    FUZZ_CHECK(config.Erase(name).has_value());
    FUZZ_CHECK(!config.Exists(name));
  }
  return 0;
}
