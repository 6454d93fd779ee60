#include "veyra-client/json_fields.h"

#include <fmt/format.h>

#include <limits>

namespace vy {

FieldReader::FieldReader(const gojson::Ordered& object, std::string_view record)
    : object_(object), record_(record) {}

void FieldReader::Note(const veyra::Error& error) {
  // Later errors are dropped, so the order of the reading calls decides which one Done returns.
  if (!first_) first_ = error;
}

void FieldReader::Note(const veyra::Result<>& result) {
  if (!result) Note(result.error());
}

veyra::Result<> FieldReader::Done() const {
  if (first_) return std::unexpected(*first_);
  return {};
}

void FieldReader::Text(std::string_view name, std::string& out) {
  Note(gojson::ReadString(object_, name, out));
}

void FieldReader::Bool(std::string_view name, bool& out) {
  Note(gojson::ReadBool(object_, name, out));
}

void FieldReader::Int32(std::string_view name, std::int32_t& out) {
  // Seeded with the current value, so a read that succeeds without storing a number leaves it
  // unchanged.
  long long wide = out;
  auto read = gojson::ReadInt(object_, name, wide);
  if (!read) {
    Note(read);
    return;
  }
  // Checked before the cast, which would otherwise change the value: 2147483648 is one above the
  // maximum, so it is noted and the target keeps its old value.
  if (wide < std::numeric_limits<std::int32_t>::min() ||
      wide > std::numeric_limits<std::int32_t>::max()) {
    Note(veyra::Error{fmt::format("json: cannot unmarshal number {} into Go struct field {}.{} "
                                  "of type int32",
                                  wide, record_, name),
                      veyra::ErrorKind::JSON});
    return;
  }
  out = static_cast<std::int32_t>(wide);
}

void FieldReader::Time(std::string_view name, std::optional<timefmt::Time>& out) {
  const gojson::Ordered* v = gojson::Field(object_, name);
  if (v == nullptr) return;
  // JSON null clears the time, while an absent field or a failed read leaves the old one.
  if (v->is_null()) {
    out.reset();
    return;
  }
  if (!v->is_string()) {
    Note(veyra::Error{"Time.UnmarshalJSON: input is not a JSON string", veyra::ErrorKind::JSON});
    return;
  }
  auto parsed = timefmt::ParseRFC3339(v->get<std::string>());
  if (!parsed) {
    Note(parsed.error());
    return;
  }
  out = *parsed;
}

void FieldReader::TextList(std::string_view name, std::vector<std::string>& out) {
  bool null = false;
  const gojson::Ordered* v = Array(name, "[]string", &null);
  // Array returns nullptr for absent, null and mistyped fields alike; the flag singles out null,
  // which empties the list.
  if (null) out.clear();
  if (v == nullptr) return;
  out.clear();
  for (const auto& item : *v) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      if (!item.is_null()) {
        Note(veyra::Error{fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of "
                                      "type string",
                                      JSONKind(item), record_, name),
                          veyra::ErrorKind::JSON});
      }
      // Keeps positions aligned: ["a", 5, null] gives "a" and two empty strings, and only the 5 is
      // noted as an error.
      out.emplace_back();
    }
  }
}

const gojson::Ordered* FieldReader::Object(std::string_view name, std::string_view type) {
  const gojson::Ordered* v = gojson::Field(object_, name);
  // Both cases return nullptr without an error; a wrong type also returns nullptr, but shows up in
  // Done.
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) {
    Note(veyra::Error{fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}",
                                  JSONKind(*v), record_, name, type),
                      veyra::ErrorKind::JSON});
    return nullptr;
  }
  return v;
}

const gojson::Ordered* FieldReader::Array(std::string_view name, std::string_view type,
                                          bool* present_null) {
  const gojson::Ordered* v = gojson::Field(object_, name);
  if (v == nullptr) return nullptr;
  if (v->is_null()) {
    // Only ever set to true, so the caller must start it at false.
    if (present_null != nullptr) *present_null = true;
    return nullptr;
  }
  if (!v->is_array()) {
    Note(veyra::Error{fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}",
                                  JSONKind(*v), record_, name, type),
                      veyra::ErrorKind::JSON});
    return nullptr;
  }
  return v;
}

std::string JSONKind(const gojson::Ordered& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  if (value.is_number()) return "number " + gojson::Marshal(value);
  return "null";
}

veyra::Error ElementMismatch(const gojson::Ordered& item, std::string_view field,
                             std::string_view type) {
  return veyra::Error{
      fmt::format("json: cannot unmarshal {} into Go struct field {} of type {}", JSONKind(item),
                  field, type),
      veyra::ErrorKind::JSON};
}

veyra::Result<> ExpectObject(const gojson::Ordered& value, std::string_view go_type) {
  // Null passes too, so callers must handle it before reading fields.
  if (value.is_null() || value.is_object()) return {};
  return veyra::Fail(
      fmt::format("json: cannot unmarshal {} into Go value of type {}", JSONKind(value), go_type),
      veyra::ErrorKind::JSON);
}

veyra::Result<std::string> TimeText(const timefmt::Time& t) {
  // Seconds of 0000-01-01T00:00:00 and 10000-01-01T00:00:00 in the time's own zone.
  constexpr std::int64_t kYear0 = -62167219200;
  constexpr std::int64_t kYear10000 = 253402300800;
  // The local year counts: 253402297200 with offset 3600 gives 253402300800 and is refused, though
  // still year 9999 in UTC.
  std::int64_t local = t.unix + t.offset;
  if (local < kYear0 || local >= kYear10000) {
    return veyra::Fail(
        "json: error calling MarshalJSON for type *time.Time: Time.MarshalJSON: year outside of "
        "range [0,9999]",
        veyra::ErrorKind::JSON);
  }
  return timefmt::FormatRFC3339Nano(t);
}

}  // namespace vy
