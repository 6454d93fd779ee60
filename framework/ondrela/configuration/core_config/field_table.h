// The field tables of the host's configuration records: each record lists its fields once, in
// the file's key order, with the key each is stored under, and both directions read that list.
// Writing gives an object with the fields in table order; reading takes each key the lenient
// way (case ignored, absent keys keep the field, null keeps it too) and stops at the first
// member of the wrong JSON type.
//
// A nested record `R` of namespace models is stored through `ToJSON(const R&)` and read through
// `ReadRecord`, both found beside the record type.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"

namespace models {

/// One field of `Record`: the key it is stored under and the member that holds it.
template <class Record, class T>
struct Field {
  const char* name;
  T Record::*member;
};

/// A text field that is left out of the stored object when empty.
template <class Record>
struct OmitEmptyField {
  const char* name;
  std::string Record::*member;
};

/// A version field: read into its member, always written as `written` (the version of the
/// file format this system writes), so that no write depends on the record being stamped.
template <class Record>
struct VersionField {
  const char* name;
  long long Record::*member;
  long long written;
};

namespace field_table {

inline gojson::Ordered Stored(const std::string& value) { return value; }
inline gojson::Ordered Stored(bool value) { return value; }
template <std::integral Int>
gojson::Ordered Stored(Int value) {
  return value;
}
inline gojson::Ordered Stored(std::chrono::nanoseconds value) {
  return static_cast<std::int64_t>(value.count());
}
/// A nested record or list: its own stored form.
template <class T>
  requires requires(const T& value) { ToJSON(value); }
gojson::Ordered Stored(const T& value) {
  return ToJSON(value);
}

inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, std::string& out) {
  return gojson::ReadString(o, name, out);
}
inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, bool& out) {
  return gojson::ReadBool(o, name, out);
}
/// A signed integer of any width; an unsigned one refuses a negative number.
template <std::integral Int>
veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, Int& out) {
  long long value = static_cast<long long>(out);
  if (auto read = gojson::ReadInt(o, name, value); !read) return read;
  if constexpr (std::unsigned_integral<Int>) {
    if (value < 0) {
      return veyra::Fail("json: cannot unmarshal a negative number into \"" + std::string(name) +
                         "\"");
    }
  }
  out = static_cast<Int>(value);
  return {};
}
/// A duration stored as whole nanoseconds.
inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view name,
                            std::chrono::nanoseconds& out) {
  long long value = out.count();
  if (auto read = gojson::ReadInt(o, name, value); !read) return read;
  out = std::chrono::nanoseconds(value);
  return {};
}
/// A nested record: null or absent keeps it, an object is read field by field.
template <class T>
  requires requires(const gojson::Ordered& o, T& out) { FromJSON(o, out); }
veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, T& out) {
  return ReadRecord(o, name, out);
}

template <class Record, class T>
void WriteField(gojson::Ordered& out, const Record& record, const Field<Record, T>& field) {
  out[field.name] = Stored(record.*(field.member));
}
template <class Record>
void WriteField(gojson::Ordered& out, const Record& record, const OmitEmptyField<Record>& field) {
  if (!(record.*(field.member)).empty()) out[field.name] = record.*(field.member);
}
template <class Record>
void WriteField(gojson::Ordered& out, const Record&, const VersionField<Record>& field) {
  out[field.name] = field.written;
}

template <class Record, class T>
veyra::Result<> ReadField(const gojson::Ordered& o, Record& record, const Field<Record, T>& field) {
  return Read(o, field.name, record.*(field.member));
}
template <class Record>
veyra::Result<> ReadField(const gojson::Ordered& o, Record& record,
                          const OmitEmptyField<Record>& field) {
  return Read(o, field.name, record.*(field.member));
}
template <class Record>
veyra::Result<> ReadField(const gojson::Ordered& o, Record& record,
                          const VersionField<Record>& field) {
  return Read(o, field.name, record.*(field.member));
}

}  // namespace field_table

/// The stored object of `record`: the fields of `table` (a tuple of Field, OmitEmptyField and
/// VersionField) in table order.
template <class Record, class Table>
gojson::Ordered FieldsToJSON(const Record& record, const Table& table) {
  gojson::Ordered out = gojson::Ordered::object();
  std::apply([&](const auto&... field) { (field_table::WriteField(out, record, field), ...); },
             table);
  return out;
}

/// Reads the fields of `table` from the stored object `object` into `record`, in table order;
/// the first member of the wrong type ends the reading with its error.
template <class Record, class Table>
veyra::Result<> FieldsFromJSON(const gojson::Ordered& object, Record& record,
                               const Table& table) {
  veyra::Result<> result;
  std::apply(
      [&](const auto&... field) {
        (static_cast<bool>(result = field_table::ReadField(object, record, field)) && ...);
      },
      table);
  return result;
}

}  // namespace models
