// UTC times and the local zone on POSIX systems.
#include <time.h>

#include "framework/common/system/time.h"

namespace sys {

// Converts through the C library: text to UTC seconds, refusing any text left after the form, and
// a moment to the local zone's offset and name at that time.
std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form) {
  std::tm parts{};
  const char* end = ::strptime(text.c_str(), form, &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::time_t at = ::timegm(&parts);
  // timegm reports failure as -1, so 23:59:59 on 31 December 1969 gives nothing too.
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return at;
}

std::optional<LocalZone> LocalZoneAt(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return std::nullopt;
  return LocalZone{static_cast<std::int32_t>(local.tm_gmtoff),
                   local.tm_zone != nullptr ? local.tm_zone : ""};
}

}  // namespace sys
