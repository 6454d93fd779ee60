// Times as the key service writes them (RFC 3339) and as the commands print them
// ("time as text": 2020-03-04 15:02:07.8 +0000 UTC), matching Go's time package, which
// produced the service's records and the established output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace timefmt {

/// An instant with the zone it was written in.
struct Time {
  std::int64_t unix = kZeroUnix;  ///< seconds since 1970-01-01 00:00:00 UTC
  std::int32_t nanos = 0;         ///< 0..999999999
  std::int32_t offset = 0;        ///< seconds east of UTC, as written
  /// The zone's abbreviation ("UTC", or the local zone's when the written offset equals the
  /// local offset at that instant); empty for a fixed offset, which prints the offset twice.
  std::string zone = "UTC";

  /// Go's zero time, 0001-01-01 00:00:00 UTC.
  static constexpr std::int64_t kZeroUnix = -62135596800;
  bool IsZero() const { return unix == kZeroUnix && nanos == 0; }
  bool operator==(const Time&) const = default;
};

/// Parses RFC 3339 text: fractional seconds optional (up to nine digits), "Z" or "+hh:mm"/"-hh:mm".
veyra::Result<Time> ParseRFC3339(std::string_view text);

/// RFC 3339 with the fraction trimmed of trailing zeros ("Z" for UTC), as Go's JSON encoding of a time.
std::string FormatRFC3339Nano(const Time& t);

/// Time as text: "2006-01-02 15:04:05.999999999 -0700 MST".
std::string AsText(const Time& t);

/// A time from Unix seconds in UTC.
Time FromUnix(std::int64_t seconds, std::int32_t nanos = 0);

}  // namespace timefmt
