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

/// A point in time as the JSON text written for it (RFC 3339); fails for years outside
/// 0..9999, which RFC 3339 cannot express.
veyra::Result<std::string> TimeText(const timefmt::Time& t);

}  // namespace vy
