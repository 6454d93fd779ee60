// UTC times and the local zone on Windows.
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "framework/common/system/time.h"
#include "framework/common/system/windows/internal.h"

namespace sys {

std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form) {
  // Windows' C library has no strptime; the C++ library's reader takes the same forms.
  return ReadUtcTime(text, form);
}

std::optional<LocalZone> LocalZoneAt(std::time_t when) {
  // Windows' own zone, through Windows' calls: the C library's localtime reads TZ in a form of
  // its own, and a TZ meant for POSIX programs (MSYS, Cygwin: "Europe/Berlin") gives it a wrong
  // offset.
  DYNAMIC_TIME_ZONE_INFORMATION zone_info{};
  if (::GetDynamicTimeZoneInformation(&zone_info) == TIME_ZONE_ID_INVALID) return std::nullopt;
  // The instant as a FILETIME: 100-nanosecond steps since 1601.
  constexpr std::int64_t k1601To1970 = 11644473600;
  const std::int64_t ticks = (static_cast<std::int64_t>(when) + k1601To1970) * 10000000;
  if (ticks < 0) return std::nullopt;
  FILETIME utc_file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  FILETIME local_file{};
  // The rules of that year, then the local time by them.
  TIME_ZONE_INFORMATION year{};
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      !::GetTimeZoneInformationForYear(utc.wYear, &zone_info, &year) ||
      !::SystemTimeToTzSpecificLocalTime(&year, &utc, &local) ||
      !::SystemTimeToFileTime(&local, &local_file)) {
    return std::nullopt;
  }
  const std::int64_t local_ticks =
      (static_cast<std::int64_t>(local_file.dwHighDateTime) << 32) | local_file.dwLowDateTime;
  LocalZone zone{static_cast<std::int32_t>((local_ticks - ticks) / 10000000), ""};
  // Daylight time: the year's rules have one, and its offset is the one in effect.
  const bool daylight = year.DaylightDate.wMonth != 0 && year.DaylightBias != year.StandardBias &&
                        zone.offset == -(year.Bias + year.DaylightBias) * 60;
  // Windows names zones in words ("W. Europe Standard Time"); the tz database's abbreviations
  // for them come from a table (scripts/windows-zones).
  zone.name = std::string(WindowsZoneAbbreviation(Narrow(zone_info.TimeZoneKeyName), daylight,
                                                  zone.offset));
  return zone;
}

}  // namespace sys
