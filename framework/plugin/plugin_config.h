// The plugin's own settings store: a map from setting names to JSON values kept in the plugin's
// "config.json", with getters that convert leniently and setters that write the whole file
// through on every change.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "framework/common/error.h"

namespace plugin {

/// A stored setting: null, boolean, number, text, array or object.
using Value = nlohmann::json;

/// Error kinds of framework/plugin.
enum class ErrorKind {
  PluginConfigInvalidTypeError = 1,  ///< a getter whose stored value does not convert
};

/// Lets an ErrorKind stand where an error kind is expected.
inline std::error_code make_error_code(ErrorKind kind) {
  static constexpr const char* kNames[] = {"PluginConfigInvalidTypeError"};
  return veyra::KindCode(kind, "plugin", kNames);
}

}  // namespace plugin

template <>
struct std::is_error_code_enum<plugin::ErrorKind> : std::true_type {};

namespace plugin {

/// A stored value that a typed getter cannot convert.
struct PluginConfigInvalidTypeError {
  std::string Key;
  std::string ExpectedType;
  plugin::Value Value;
  /// "plugin config: invalid type of value for key '<key>', expected type <type>, but got
  /// <kind of the stored value>".
  std::string Error() const;
  /// The error value (kind ErrorKind::PluginConfigInvalidTypeError).
  veyra::Error ToError() const;
};

/// The plugin's settings. "Nothing stored" means the name is absent or holds null. The typed
/// getters give the default when nothing is stored; when the stored value does not convert
/// they fail with a PluginConfigInvalidTypeError and the caller's default stands.
class PluginConfig {
 public:
  virtual ~PluginConfig() = default;
  /// Removes a setting and saves the file.
  virtual veyra::Result<> Erase(const std::string& name) = 0;
  /// Something other than nothing is stored.
  virtual bool Exists(const std::string& name) const = 0;
  /// The stored value; null when nothing is stored.
  virtual Value Get(const std::string& name) const = 0;
  virtual veyra::Result<bool> GetBool(const std::string& name) const = 0;
  virtual veyra::Result<bool> GetBoolWithDefault(const std::string& name,
                                                 bool defaultValue) const = 0;
  virtual veyra::Result<double> GetFloat(const std::string& name) const = 0;
  virtual veyra::Result<std::vector<double>> GetFloatSlice(const std::string& name) const = 0;
  virtual veyra::Result<double> GetFloatWithDefault(const std::string& name,
                                                    double defaultValue) const = 0;
  virtual veyra::Result<long long> GetInt(const std::string& name) const = 0;
  virtual veyra::Result<std::vector<long long>> GetIntSlice(const std::string& name) const = 0;
  virtual veyra::Result<long long> GetIntWithDefault(const std::string& name,
                                                     long long defaultValue) const = 0;
  virtual veyra::Result<std::string> GetString(const std::string& name) const = 0;
  /// The stored object (a copy); an empty object when nothing is stored.
  virtual veyra::Result<Value> GetStringMap(const std::string& name) const = 0;
  virtual veyra::Result<std::map<std::string, std::string>> GetStringMapString(
      const std::string& name) const = 0;
  virtual veyra::Result<std::vector<std::string>> GetStringSlice(const std::string& name) const = 0;
  virtual veyra::Result<std::string> GetStringWithDefault(
      const std::string& name, const std::string& defaultValue) const = 0;
  /// The stored value, or `defaultValue` when nothing is stored.
  virtual Value GetWithDefault(const std::string& name, const Value& defaultValue) const = 0;
  /// Stores a setting and saves the file; on a failed save the change stays in memory.
  virtual veyra::Result<> Set(const std::string& name, const Value& value) = 0;
};

}  // namespace plugin
