// Points in time that the token services write as whole seconds since 1970-01-01 00:00 UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "framework/common/error.h"

namespace types {

/// An instant read from and written to JSON as whole seconds since the epoch.
class UnixTime {
 public:
  UnixTime() = default;
  explicit UnixTime(std::chrono::system_clock::time_point t) : t_(t) {}

  /// Reads a JSON integer (null reads as 0); any other JSON value fails.
  static veyra::Result<UnixTime> FromJSON(const nlohmann::ordered_json& value);
  /// The instant's seconds since the epoch as a JSON number.
  nlohmann::ordered_json ToJSON() const;

  /// The point in time.
  std::chrono::system_clock::time_point Time() const { return t_; }
  /// Whole seconds since the epoch.
  std::int64_t Unix() const;

  bool operator==(const UnixTime&) const = default;

 private:
  std::chrono::system_clock::time_point t_{};
};

}  // namespace types
