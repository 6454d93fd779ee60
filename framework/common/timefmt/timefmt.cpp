/*
 * Converts between RFC 3339 text and an instant held as Unix seconds, nanoseconds and an offset,
 * using its own calendar arithmetic. Parsing checks the fixed-position date and time fields, then
 * the optional fraction, then the mandatory zone, and subtracts the offset to reach UTC. Both
 * formatters go the other way through one shared helper, which adds the offset back before
 * splitting the seconds into calendar fields; they differ only in the separator and the zone
 * suffix.
 */
#include "framework/common/timefmt/timefmt.h"

#include <fmt/format.h>

#include <ctime>

#include "framework/common/system/time.h"

namespace timefmt {
namespace {

using sys::DaysFromCivil;

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Counts days from 1 March of year 0, so a leap day falls at the end of its counting year, and
// splits them into 400-year eras of 146097 days. January and February therefore belong to the
// previous counting year, which the final `m <= 2` corrects.
Civil CivilFromUnix(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rem = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
  // 86399 seconds left, 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d,
               static_cast<unsigned>(rem / 3600), static_cast<unsigned>(rem % 3600 / 60),
               static_cast<unsigned>(rem % 60)};
}

// Accepts digits only, no sign or blank; `out` is written only on success.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, since it indexes the table.
unsigned DaysIn(std::int64_t y, int m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string Fraction(std::int32_t nanos) {
  if (nanos == 0) return "";
  // Padding to nine digits keeps the leading zeros: 50000000 becomes "050000000", then ".05".
  std::string f = fmt::format("{:09d}", nanos);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return "." + f;
}

std::string OffsetText(std::int32_t offset, bool colon) {
  // The sign is taken before dividing, because -1800 / 3600 is 0 and "-00:30" would lose its
  // minus.
  char sign = offset < 0 ? '-' : '+';
  int abs = offset < 0 ? -offset : offset;
  return colon ? fmt::format("{}{:02d}:{:02d}", sign, abs / 3600, abs % 3600 / 60)
               : fmt::format("{}{:02d}{:02d}", sign, abs / 3600, abs % 3600 / 60);
}

std::string DateTime(const Time& t, char separator) {
  Civil c = CivilFromUnix(t.unix + t.offset);
  return fmt::format("{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}{}", c.year, c.month, c.day,
                     separator, c.hour, c.minute, c.second, Fraction(t.nanos));
}

veyra::Error Invalid(std::string_view text) {
  return veyra::Error{fmt::format("parsing time \"{}\" as \"2006-01-02T15:04:05Z07:00\": "
                                  "cannot parse as RFC 3339",
                                  text),
                      veyra::ErrorKind::Time};
}

}  // namespace

Time FromUnix(std::int64_t seconds, std::int32_t nanos) {
  Time t;
  t.unix = seconds;
  t.nanos = nanos;
  t.offset = 0;
  t.zone = "UTC";
  return t;
}

veyra::Result<Time> ParseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test must precede the direct indexing of `s`.
  if (!Digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, month) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) ||
      s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second)) {
    return std::unexpected(Invalid(s));
  }
  // The month is checked first because DaysIn relies on it. A leap second, 60, is rejected.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > DaysIn(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::unexpected(Invalid(s));
  }
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    std::size_t start = ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, which truncates and keeps `nanos` from
      // overflowing.
      if (digits < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return std::unexpected(Invalid(s));
    // Scales short fractions to nanoseconds: ".8" gives 8, then 800000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  if (pos >= s.size()) return std::unexpected(Invalid(s));
  std::int64_t local_seconds =
      DaysFromCivil(year, month, day) * 86400 +
      hour * 3600 + minute * 60 + second;
  Time t;
  t.nanos = nanos;
  if (s[pos] == 'Z') {
    if (pos + 1 != s.size()) return std::unexpected(Invalid(s));
    t.unix = local_seconds;
    t.offset = 0;
    t.zone = "UTC";
    return t;
  }
  int oh, om;
  if ((s[pos] != '+' && s[pos] != '-') || pos + 6 != s.size() || !Digits(s, pos + 1, 2, oh) ||
      s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
    return std::unexpected(Invalid(s));
  }
  std::int32_t offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
  // 15:00 at +02:00 is 13:00 UTC, so the offset of 7200 is subtracted.
  t.unix = local_seconds - offset;
  t.offset = offset;
  // The local zone names the offset when it is the one in effect at that instant.
  auto local = sys::LocalZoneAt(static_cast<std::time_t>(t.unix));
  if (local && local->offset == offset) {
    t.zone = local->name;
  } else {
    t.zone.clear();
  }
  return t;
}

// Any zero offset prints as "Z", so text parsed with "+00:00" does not come back unchanged.
std::string FormatRFC3339Nano(const Time& t) {
  return DateTime(t, 'T') + (t.offset == 0 ? std::string("Z") : OffsetText(t.offset, true));
}

std::string AsText(const Time& t) {
  std::string offset = OffsetText(t.offset, false);
  return DateTime(t, ' ') + " " + offset + " " + (t.zone.empty() ? offset : t.zone);
}

}  // namespace timefmt
