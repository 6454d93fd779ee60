/*
 * Turns configuration text into the sorted key map and back. Text is parsed into a value that
 * keeps the file's key order, checked to be null or an object, then copied level by level into the
 * sorted form, which is what gets indented on saving. The parsing step also serves the host
 * record, which reads its typed fields and its key map from one parsed value.
 */
#include "framework/ondrela/configuration/core_config/key_map.h"

namespace core_config {

KeyMap ToKeyMap(const gojson::Ordered& value) {
  switch (value.type()) {
    case gojson::Ordered::value_t::object: {
      KeyMap out = KeyMap::object();
      for (const auto& [key, member] : value.items()) out[key] = ToKeyMap(member);
      return out;
    }
    case gojson::Ordered::value_t::array: {
      KeyMap out = KeyMap::array();
      for (const auto& element : value) out.push_back(ToKeyMap(element));
      return out;
    }
    case gojson::Ordered::value_t::string:
      return value.get<std::string>();
    case gojson::Ordered::value_t::boolean:
      return value.get<bool>();
    case gojson::Ordered::value_t::number_integer:
      return value.get<std::int64_t>();
    case gojson::Ordered::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case gojson::Ordered::value_t::number_float:
      return value.get<double>();
    // Null lands here, as does a value of a type not listed above.
    default:
      return nullptr;
  }
}

veyra::Result<gojson::Ordered> ParseRecordText(std::string_view bytes, std::string_view what) {
  auto parsed = gojson::Parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());  // the reader's echo is already gone
  if (!parsed->is_null() && !parsed->is_object()) {
    return veyra::Fail("json: cannot unmarshal " + std::string(parsed->type_name()) + " into " +
                       std::string(what));
  }
  return parsed;
}

veyra::Result<std::string> KeyMapData::Marshal() { return gojson::MarshalIndent(map_, "", "  "); }

veyra::Result<> KeyMapData::Unmarshal(std::string_view bytes) {
  auto parsed = ParseRecordText(bytes, "the key map");
  if (!parsed) return std::unexpected(parsed.error());
  // A file holding just null yields an empty object, so after a successful read the map can take
  // keys. A failed parse returns earlier and leaves the old map in place.
  map_ = parsed->is_null() ? KeyMap::object() : ToKeyMap(*parsed);
  return {};
}

}  // namespace core_config
