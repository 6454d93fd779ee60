// The tz database's abbreviations for Windows' time zones, from the table scripts/windows-zones
// generates (windows_zones.inc). Plain data, built on every system, so that its tests run on
// Linux too.
#include <array>
#include <cstdint>
#include <string_view>

#include "framework/common/system/time.h"

namespace sys {
namespace {

struct WindowsZone {
  std::string_view key;
  std::string_view standard;
  std::int32_t standard_offset;
  std::string_view daylight;
  std::int32_t daylight_offset;
};

constexpr WindowsZone kWindowsZones[] = {
#include "framework/common/system/windows_zones.inc"
};

}  // namespace

std::string_view WindowsZoneAbbreviation(std::string_view key, bool daylight,
                                         std::int32_t offset) {
  for (const WindowsZone& zone : kWindowsZones) {
    if (zone.key != key) continue;
    if (daylight && offset == zone.daylight_offset) return zone.daylight;
    if (offset == zone.standard_offset) return zone.standard;
    if (offset == zone.daylight_offset) return zone.daylight;
    return {};  // rules other than today's (an earlier year): the offset speaks for itself
  }
  return {};
}

}  // namespace sys
