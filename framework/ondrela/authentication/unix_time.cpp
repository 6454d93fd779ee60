/*
 * Converts between JSON integers and points in time, in whole seconds since the epoch. FromJSON
 * sorts the value by its JSON kind before reading it, so that nothing is silently rounded or
 * wrapped.
 */
#include "framework/ondrela/authentication/unix_time.h"

#include <fmt/format.h>

#include <limits>

namespace types {
namespace {

const char* JsonTypeName(const nlohmann::ordered_json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "number";
}

}  // namespace

veyra::Result<UnixTime> UnixTime::FromJSON(const nlohmann::ordered_json& value) {
  std::int64_t seconds = 0;
  if (value.is_null()) {
    // nlohmann's is_number_integer is also true for unsigned values, so these are excluded here
    // and range-checked in the next branch. Thus -5 is read here, 1700000000 as parsed text goes
    // to the next branch, and 1.5 or 9223372036854775808 is refused.
    seconds = 0;
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    seconds = value.get<std::int64_t>();
  } else if (value.is_number_unsigned() &&
             value.get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    seconds = static_cast<std::int64_t>(value.get<std::uint64_t>());
  } else if (value.is_number()) {
    return veyra::Fail(
        fmt::format("json: cannot unmarshal number {} into Go value of type int64", value.dump()),
        veyra::ErrorKind::JSON);
  } else {
    return veyra::Fail(
        fmt::format("json: cannot unmarshal {} into Go value of type int64", JsonTypeName(value)),
        veyra::ErrorKind::JSON);
  }
  return UnixTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

nlohmann::ordered_json UnixTime::ToJSON() const { return Unix(); }

std::int64_t UnixTime::Unix() const {
  // Floor rounds towards the past even before the epoch: -1.5 seconds gives -2, where a plain cast
  // would give -1.
  return std::chrono::floor<std::chrono::seconds>(t_.time_since_epoch()).count();
}

}  // namespace types
