// UTC times and the local zone on Windows.
#include <windows.h>

#include <ctime>
#include <string_view>

#include "framework/common/system/time.h"

namespace sys {

std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form) {
  // Windows' C library has no strptime; the C++ library's reader takes the same forms.
  return ReadUtcTime(text, form);
}

std::optional<LocalZone> LocalZoneAt(std::time_t when) {
  std::tm local{};
  if (::localtime_s(&local, &when) != 0) return std::nullopt;
  local.tm_isdst = 0;
  const std::time_t as_utc = ::_mkgmtime(&local);
  if (as_utc == static_cast<std::time_t>(-1)) return std::nullopt;
  LocalZone zone{static_cast<std::int32_t>(as_utc - when), ""};
  // Windows names zones in words ("W. Europe Standard Time"), not abbreviations; only UTC's
  // own name is known for sure.
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (::GetDynamicTimeZoneInformation(&info) != TIME_ZONE_ID_INVALID && zone.offset == 0 &&
      std::wstring_view(info.TimeZoneKeyName).starts_with(L"UTC")) {
    zone.name = "UTC";
  }
  return zone;
}

}  // namespace sys
