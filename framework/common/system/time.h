// Times the system reads and zones it knows: UTC times in strptime-style forms (HTTP dates) and
// the local zone's offset and name. The civil-date arithmetic and the C++ library's reader of
// those forms are pure (rules.cpp), compiled on every system.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

/// `text` read as a UTC time by the strptime-style `form` (the C locale's names), the whole text
/// matched; nothing otherwise.
std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form);

/// The local time zone in effect at `when`: its offset east of UTC in seconds and its
/// abbreviation (empty when the system gives none).
struct LocalZone {
  std::int32_t offset = 0;
  std::string name;
};
std::optional<LocalZone> LocalZoneAt(std::time_t when);

/// The tz database's abbreviation ("CEST") for a local time in the Windows time zone `key` (the
/// registry's name, "W. Europe Standard Time"), in daylight time or not, `offset` seconds east
/// of UTC; empty when the zone is unknown or its offsets today are not `offset`.
std::string_view WindowsZoneAbbreviation(std::string_view key, bool daylight, std::int32_t offset);

/// Days since 1970-01-01 of a civil date of the proleptic Gregorian calendar (`month` 1 to 12,
/// `day` from 1), for any year.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

/// ParseUtcTime by the C++ library's reader (std::get_time, classic locale) with the seconds
/// counted from the civil date, so that any year is read: what Windows uses, whose C library has
/// no strptime and whose _mkgmtime stops before 1970 and at the year 3000.
std::optional<std::time_t> ReadUtcTime(const std::string& text, const char* form);

}  // namespace sys
