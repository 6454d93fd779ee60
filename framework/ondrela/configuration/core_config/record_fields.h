// The field tables of the host's configuration records: each record lists its fields once, in
// the file's key order, with the key each is stored under, and both directions read that list.
// Writing gives an object with every field in table order; reading takes each key the lenient
// way (case ignored, absent keys keep the field, null keeps it too) and stops at the first
// member of the wrong JSON type.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/configuration/core_config/models.h"

namespace core_config {

/// One field of `Record`: the key it is stored under and the member that holds it.
template <class Record, class T>
struct Field {
  const char* name;
  T Record::*member;
};

/// A version field: read into its member, always written as `written` (the version of the
/// file format this system writes), so that no write depends on the record having been
/// stamped first.
template <class Record>
struct VersionField {
  const char* name;
  long long Record::*member;
  long long written;
};

namespace record_fields {

inline gojson::Ordered Stored(const std::string& value) { return value; }
inline gojson::Ordered Stored(bool value) { return value; }
inline gojson::Ordered Stored(long long value) { return value; }
inline gojson::Ordered Stored(unsigned long long value) {
  return static_cast<std::uint64_t>(value);
}
inline gojson::Ordered Stored(std::chrono::nanoseconds value) {
  return static_cast<std::int64_t>(value.count());
}
/// The nested records and the repository list: their own stored forms.
template <class T>
  requires requires(const T& value) { models::ToJSON(value); }
gojson::Ordered Stored(const T& value) {
  return models::ToJSON(value);
}

inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, std::string& out) {
  return gojson::ReadString(o, name, out);
}
inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, bool& out) {
  return gojson::ReadBool(o, name, out);
}
inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, long long& out) {
  return gojson::ReadInt(o, name, out);
}
/// A count that cannot be negative: a negative number is refused.
veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, unsigned long long& out);
/// A duration stored as whole nanoseconds.
veyra::Result<> Read(const gojson::Ordered& o, std::string_view name,
                     std::chrono::nanoseconds& out);
/// The repository list, always stored under "PluginRepos".
inline veyra::Result<> Read(const gojson::Ordered& o, std::string_view /*name*/,
                            models::PluginRepoList& out) {
  return models::ReadPluginRepos(o, out);
}
/// A nested record: null or absent keeps it, an object is read field by field.
template <class T>
  requires requires(const gojson::Ordered& o, T& out) { models::FromJSON(o, out); }
veyra::Result<> Read(const gojson::Ordered& o, std::string_view name, T& out) {
  return models::ReadRecord(o, name, out);
}

template <class Record, class T>
void WriteField(gojson::Ordered& out, const Record& record, const Field<Record, T>& field) {
  out[field.name] = Stored(record.*(field.member));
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
                          const VersionField<Record>& field) {
  return Read(o, field.name, record.*(field.member));
}

}  // namespace record_fields

/// The stored object of `record`: every field of `table` (a tuple of Field and VersionField) in
/// table order.
template <class Record, class Table>
gojson::Ordered FieldsToJSON(const Record& record, const Table& table) {
  gojson::Ordered out = gojson::Ordered::object();
  std::apply([&](const auto&... field) { (record_fields::WriteField(out, record, field), ...); },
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
        (static_cast<bool>(result = record_fields::ReadField(object, record, field)) && ...);
      },
      table);
  return result;
}

}  // namespace core_config
