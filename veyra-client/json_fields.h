// Reading and writing the fields of the client's records, with the decoder's habits: keys
// matched without regard to case, absent keys leave fields alone, null leaves a value alone,
// and the first type mismatch is remembered while the rest of the record is still read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"

namespace vy {

/// Reads the members of one JSON object into record fields.
class FieldReader {
 public:
  /// `record` names the record type in error texts (for example "Key").
  FieldReader(const gojson::Ordered& object, std::string_view record);

  void Text(std::string_view name, std::string& out);
  void Bool(std::string_view name, bool& out);
  void Int32(std::string_view name, std::int32_t& out);
  /// An optional point in time as RFC 3339 text; null clears it.
  void Time(std::string_view name, std::optional<timefmt::Time>& out);
  /// A list of texts; null clears it, an array replaces it.
  void TextList(std::string_view name, std::vector<std::string>& out);
  /// The member when it is an object; nullptr when absent or null (a mismatch is noted).
  const gojson::Ordered* Object(std::string_view name, std::string_view type);
  /// The member when it is an array; nullptr when absent or null (a mismatch is noted).
  /// `present_null` is set when the member is there and null.
  const gojson::Ordered* Array(std::string_view name, std::string_view type, bool* present_null);

  /// Remembers an error when none is remembered yet.
  void Note(const veyra::Error& error);
  void Note(const veyra::Result<>& result);
  /// The first error met, or success.
  veyra::Result<> Done() const;

 private:
  const gojson::Ordered& object_;
  std::string record_;
  std::optional<veyra::Error> first_;
};

/// The decoder's word for the JSON type of a value ("string", "number 1.5", "array", ...).
std::string JSONKind(const gojson::Ordered& value);

/// Fails unless `value` is an object or null (null decodes nothing), naming `go_type`.
veyra::Result<> ExpectObject(const gojson::Ordered& value, std::string_view go_type);

/// The mismatch noted for an element of a collection's "resources" that is neither an object
/// nor null: `field` is where it stands ("Keys.resources"), `type` the element's ("vy.Key").
veyra::Error ElementMismatch(const gojson::Ordered& item, std::string_view field,
                             std::string_view type);

/// The JSON form of a record list; nothing is written as null. `Record` has a
/// `veyra::Result<gojson::Ordered> ToJSON(const Record&)`.
template <class Record>
veyra::Result<gojson::Ordered> ListToJSON(const std::optional<std::vector<Record>>& list) {
  if (!list) return gojson::Ordered(nullptr);
  gojson::Ordered out = gojson::Ordered::array();
  for (const Record& record : *list) {
    auto one = ToJSON(record);
    if (!one) return one;
    out.push_back(std::move(*one));
  }
  return out;
}

/// The JSON form of a collection envelope: "metadata" ("collectionType", "collectionTotal"),
/// then "resources", the list.
template <class Record>
veyra::Result<gojson::Ordered> CollectionToJSON(const std::string& collectionType,
                                                std::int32_t total,
                                                const std::optional<std::vector<Record>>& list) {
  auto resources = ListToJSON(list);
  if (!resources) return resources;
  gojson::Ordered metadata = gojson::Ordered::object();
  metadata["collectionType"] = collectionType;
  metadata["collectionTotal"] = total;
  gojson::Ordered out = gojson::Ordered::object();
  out["metadata"] = std::move(metadata);
  out["resources"] = std::move(*resources);
  return out;
}

/// Reads a collection envelope named `envelope` ("Keys") whose elements are `element`s ("Key"):
/// "metadata" into `collectionType` and `total`, and "resources" into `list` (null clears it;
/// an element that is null stays a default record). Each element's fields are read by
/// `readFields(reader, record, field)`, where `field` names the list ("Keys.resources").
template <class Record, class ReadFields>
veyra::Result<> ReadCollection(const gojson::Ordered& value, std::string_view envelope,
                               std::string_view element, std::string& collectionType,
                               std::int32_t& total, std::optional<std::vector<Record>>& list,
                               const ReadFields& readFields) {
  const std::string goType = "vy." + std::string(envelope);
  if (auto ok = ExpectObject(value, goType); !ok) return ok;
  if (value.is_null()) return {};
  FieldReader in(value, envelope);
  if (const gojson::Ordered* metadata = in.Object("metadata", goType + "Metadata")) {
    FieldReader meta(*metadata, std::string(envelope) + ".metadata");
    meta.Text("collectionType", collectionType);
    meta.Int32("collectionTotal", total);
    in.Note(meta.Done());
  }
  const std::string elementType = "vy." + std::string(element);
  bool null = false;
  const gojson::Ordered* resources = in.Array("resources", "[]" + elementType, &null);
  if (null) list.reset();
  if (resources != nullptr) {
    const std::string field = std::string(envelope) + ".resources";
    list.emplace();
    for (const auto& item : *resources) {
      Record record;
      if (item.is_object()) {
        FieldReader one(item, field);
        readFields(one, record, field);
        in.Note(one.Done());
      } else if (!item.is_null()) {
        in.Note(ElementMismatch(item, field, elementType));
      }
      list->push_back(std::move(record));
    }
  }
  return in.Done();
}

/// A point in time as the JSON text written for it (RFC 3339); fails for years outside
/// 0..9999, which RFC 3339 cannot express.
veyra::Result<std::string> TimeText(const timefmt::Time& t);

}  // namespace vy
