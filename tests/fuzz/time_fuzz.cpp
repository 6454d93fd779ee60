// RFC 3339 times: parsing arbitrary text; a parsed time written back (RFC 3339) parses to the
// same instant and offset, and time as text is written for it without failing.
#include "framework/common/timefmt/timefmt.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(time) {
  auto parsed = timefmt::ParseRFC3339(FuzzText(data, size));
  if (!parsed) return 0;
  FUZZ_CHECK(parsed->nanos >= 0 && parsed->nanos <= 999999999);
  const auto written = timefmt::FormatRFC3339Nano(*parsed);
  auto again = timefmt::ParseRFC3339(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->unix == parsed->unix && again->nanos == parsed->nanos &&
             again->offset == parsed->offset);
  FUZZ_CHECK(timefmt::FormatRFC3339Nano(*again) == written);
  const auto text = timefmt::AsText(*parsed);
  FUZZ_CHECK(!text.empty());
  // The same instant from Unix seconds, written in UTC, reads back as that instant, when its
  // UTC year has the four digits RFC 3339 allows ("0000-01-01T00:02:07+01:00" is in the year
  // -1 in UTC, which is written but, as in Go, not read back).
  const auto utc = timefmt::FromUnix(parsed->unix, parsed->nanos);
  const auto utc_text = timefmt::FormatRFC3339Nano(utc);
  if (utc_text.size() > 4 && utc_text[0] != '-' && utc_text[4] == '-') {
    auto utc_again = timefmt::ParseRFC3339(utc_text);
    FUZZ_CHECK(utc_again.has_value() && utc_again->unix == parsed->unix &&
               utc_again->nanos == parsed->nanos && utc_again->offset == 0);
  }
  return 0;
}
