// The key map of a configuration file: every key of the file as last read or written, known to
// the record or not. Token writes go through it, so keys written by a newer host survive them.
#pragma once

#include <string>
#include <string_view>

#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/configuration/persistor.h"

namespace core_config {

/// A file's keys and values; objects keep their keys in ascending byte order. Integers stay
/// integers, so large ones are written back exactly.
using KeyMap = gojson::Sorted;

/// The same JSON value with every object's keys in ascending byte order.
KeyMap ToKeyMap(const gojson::Ordered& value);

/// Parses a configuration file's text: null gives nothing, an object gives itself, anything
/// else is an error naming `what` (the record the file holds). Error texts never quote the
/// file's contents.
veyra::Result<gojson::Ordered> ParseRecordText(std::string_view bytes, std::string_view what);

/// Saves a key map as a whole file: indented by two spaces, keys sorted at every level.
class KeyMapData : public configuration::DataInterface {
 public:
  explicit KeyMapData(KeyMap& map) : map_(map) {}
  veyra::Result<std::string> Marshal() override;
  veyra::Result<> Unmarshal(std::string_view bytes) override;

 private:
  KeyMap& map_;
};

}  // namespace core_config
