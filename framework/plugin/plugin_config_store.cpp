#include "framework/plugin/plugin_config_store.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "framework/common/gojson/gojson.h"
#include "framework/common/strconv/strconv.h"
#include "framework/i18n/i18n.h"
#include "framework/ondrela/configuration/config_helpers.h"
#include "framework/ondrela/configuration/core_config/key_map.h"
#include "framework/ondrela/terminal/output.h"

namespace plugin {
namespace {

// The kind names the invalid-type message shows, as the host's own tools name them.
std::string KindName(const Value& v) {
  // Signed, unsigned and floating numbers all reach the default, so 3 and 3.5 are both reported as
  // "float64".
  switch (v.type()) {
    case Value::value_t::null:
      return "<nil>";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "[]interface {}";
    case Value::value_t::object:
      return "map[string]interface {}";
    default:
      return "float64";
  }
}

bool IsNothing(const Value& v) { return v.is_null(); }

// Shortest decimal text that reads back as the same number, never in exponent form.
std::string NumberText(const Value& v) {
  // Unsigned comes first because the library's is_number_integer is also true for unsigned values,
  // and reading those as signed would turn large ones negative.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  // Fixed form can be long: the largest doubles need 309 digits and the smallest a little over 320
  // characters, so 512 is enough.
  char buffer[512];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v.get<double>(), std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

// Null, arrays and objects have no text form; this also makes a null element fail a whole string
// list.
std::optional<std::string> ToText(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return NumberText(v);
  return std::nullopt;
}

// Numbers do not convert: a stored 1 is an error for GetBool, while text is left to ParseBool.
std::optional<bool> ToBool(const Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return std::nullopt;
  return strconv::ParseBool(v.get_ref<const std::string&>());
}

// A signed integer in the settings' text form (see strconv::ParseInt).
std::optional<long long> ParseInteger(std::string_view s) {
  auto parsed = strconv::ParseInt(s, std::numeric_limits<long long>::min(),
                                  std::numeric_limits<long long>::max());
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::optional<double> ParseFloat(std::string_view s) {
  // std::from_chars accepts no leading plus, so one is dropped: "+1.5" reads as 1.5. A second sign
  // keeps the plus in place, so "+-1" fails instead of reading as -1.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The end check refuses trailing characters: "1.5x" stops before the x and does not convert.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

std::optional<long long> ToInt(const Value& v) {
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    // Values above the signed maximum are refused, since the cast would wrap them to negative
    // numbers.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    // The fraction is dropped toward zero: 3.9 gives 3 and -3.9 gives -3.
    double d = std::trunc(v.get<double>());
    // Numbers outside the integer range do not convert.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_string()) return ParseInteger(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> ToFloat(const Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return ParseFloat(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::unexpected<veyra::Error> InvalidType(const std::string& key, const char* expected,
                                          const Value& value) {
  return std::unexpected(PluginConfigInvalidTypeError{key, expected, value}.ToError());
}

// Picks between three outcomes for one value: the default for null, the converted value, or an
// error. With a default of 5, GetIntWithDefault gives 5 for an absent name, 7 for a stored "7" and
// an error for a stored "abc". The default never covers up a value of the wrong type.
template <class T, class Convert>
veyra::Result<T> Scalar(const Value& stored, const std::string& key, const T& defaultValue,
                        const char* expected, Convert convert) {
  if (IsNothing(stored)) return defaultValue;
  if (auto converted = convert(stored)) return *converted;
  return InvalidType(key, expected, stored);
}

// Converts all elements or none: the first one that fails discards the list. The error describes
// the whole stored value, so [1, null] read as integers reports "[]interface {}", not the null.
template <class T, class Convert>
veyra::Result<std::vector<T>> List(const Value& stored, const std::string& key,
                                   const char* expected, Convert convert) {
  std::vector<T> out;
  if (IsNothing(stored)) return out;
  if (!stored.is_array()) return InvalidType(key, expected, stored);
  for (const Value& element : stored) {
    auto converted = convert(element);
    if (!converted) return InvalidType(key, expected, stored);
    out.push_back(*converted);
  }
  return out;
}

}  // namespace

std::string PluginConfigInvalidTypeError::Error() const {
  return "plugin config: invalid type of value for key '" + Key + "', expected type " +
         ExpectedType + ", but got " + KindName(Value);
}

veyra::Error PluginConfigInvalidTypeError::ToError() const {
  return veyra::Error{Error(), ErrorKind::PluginConfigInvalidTypeError};
}

// The settings map as the file's contents.
class PluginConfigStore::MapData : public configuration::DataInterface {
 public:
  explicit MapData(Value& map) : map_(map) {}
  veyra::Result<std::string> Marshal() override { return gojson::MarshalIndent(map_, "", "  "); }
  veyra::Result<> Unmarshal(std::string_view bytes) override {
    auto parsed = core_config::ParseRecordText(bytes, "the plugin settings");
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->is_null()) return {};
    for (const auto& [key, value] : parsed->items()) map_[key] = core_config::ToKeyMap(value);
    return {};
  }

 private:
  Value& map_;
};

void StopOnLoadError(const veyra::Error& error) {
  terminal::ErrOutput() << error.message << "\n";
  // Flushed before the throw, so the message is out before the invocation unwinds.
  terminal::ErrOutput().flush();
  throw veyra::ProcessExit{1};
}

PluginConfigStore::PluginConfigStore(std::shared_ptr<configuration::Persistor> persistor,
                           LoadErrorHandler onLoadError)
    : persistor_(std::move(persistor)), onLoadError_(std::move(onLoadError)) {}

void PluginConfigStore::ensureLoaded() const {
  std::call_once(loaded_, [this] {
    MapData data(pd_);
    auto loaded = persistor_->Load(data);
    if (!loaded && onLoadError_) onLoadError_(loaded.error());
  });
}

veyra::Result<> PluginConfigStore::save() {
  MapData data(pd_);
  auto saved = persistor_->Save(data);
  if (!saved) return veyra::Fail(i18n::T("Unable to save plugin config: ") + saved.error().message);
  return {};
}

Value PluginConfigStore::Get(const std::string& name) const {
  std::shared_lock lock(mutex_);
  ensureLoaded();
  auto found = pd_.find(name);
  return found == pd_.end() ? Value() : *found;
}

bool PluginConfigStore::Exists(const std::string& name) const { return !IsNothing(Get(name)); }

Value PluginConfigStore::GetWithDefault(const std::string& name, const Value& defaultValue) const {
  Value stored = Get(name);
  return IsNothing(stored) ? defaultValue : stored;
}

veyra::Result<std::string> PluginConfigStore::GetString(const std::string& name) const {
  return GetStringWithDefault(name, "");
}
veyra::Result<std::string> PluginConfigStore::GetStringWithDefault(
    const std::string& name, const std::string& defaultValue) const {
  return Scalar<std::string>(Get(name), name, defaultValue, "string", ToText);
}
veyra::Result<bool> PluginConfigStore::GetBool(const std::string& name) const {
  return GetBoolWithDefault(name, false);
}
veyra::Result<bool> PluginConfigStore::GetBoolWithDefault(const std::string& name,
                                                     bool defaultValue) const {
  return Scalar<bool>(Get(name), name, defaultValue, "bool", ToBool);
}
veyra::Result<long long> PluginConfigStore::GetInt(const std::string& name) const {
  return GetIntWithDefault(name, 0);
}
veyra::Result<long long> PluginConfigStore::GetIntWithDefault(const std::string& name,
                                                         long long defaultValue) const {
  return Scalar<long long>(Get(name), name, defaultValue, "int", ToInt);
}
veyra::Result<double> PluginConfigStore::GetFloat(const std::string& name) const {
  return GetFloatWithDefault(name, 0);
}
veyra::Result<double> PluginConfigStore::GetFloatWithDefault(const std::string& name,
                                                        double defaultValue) const {
  return Scalar<double>(Get(name), name, defaultValue, "float", ToFloat);
}

veyra::Result<std::vector<std::string>> PluginConfigStore::GetStringSlice(
    const std::string& name) const {
  return List<std::string>(Get(name), name, "[]string", ToText);
}
veyra::Result<std::vector<long long>> PluginConfigStore::GetIntSlice(
    const std::string& name) const {
  return List<long long>(Get(name), name, "[]int", ToInt);
}
veyra::Result<std::vector<double>> PluginConfigStore::GetFloatSlice(const std::string& name) const {
  return List<double>(Get(name), name, "[]float64", ToFloat);
}

veyra::Result<Value> PluginConfigStore::GetSlice(const std::string& name) const {
  Value stored = Get(name);
  if (IsNothing(stored)) return Value::array();
  if (!stored.is_array()) return InvalidType(name, "[]interface{}", stored);
  return stored;
}

veyra::Result<Value> PluginConfigStore::GetStringMap(const std::string& name) const {
  Value stored = Get(name);
  if (IsNothing(stored)) return Value::object();
  if (!stored.is_object()) return InvalidType(name, "map[string]interface{}", stored);
  return stored;
}

veyra::Result<std::map<std::string, std::string>> PluginConfigStore::GetStringMapString(
    const std::string& name) const {
  Value stored = Get(name);
  std::map<std::string, std::string> out;
  if (IsNothing(stored)) return out;
  if (!stored.is_object()) return InvalidType(name, "map[string]string", stored);
  for (const auto& [key, member] : stored.items()) {
    auto text = ToText(member);
    if (!text) return InvalidType(name, "map[string]string", stored);
    out.emplace(key, *text);
  }
  return out;
}

veyra::Result<> PluginConfigStore::Set(const std::string& name, const Value& value) {
  std::unique_lock lock(mutex_);
  ensureLoaded();
  pd_[name] = value;
  return save();
}

veyra::Result<> PluginConfigStore::Erase(const std::string& name) {
  std::unique_lock lock(mutex_);
  ensureLoaded();
  pd_.erase(name);
  return save();
}

std::unique_ptr<PluginConfigStore> NewPluginConfig(const std::string& pluginDir) {
  auto persistor = std::make_shared<configuration::DiskPersistor>(
      config_helpers::JoinPath({pluginDir, "config.json"}));
  return std::make_unique<PluginConfigStore>(std::move(persistor), StopOnLoadError);
}

}  // namespace plugin
