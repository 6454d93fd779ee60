/*
 * Parses RFC 3339 times and prints them in Go's text form and back as RFC 3339. The zone name in
 * the text form depends on the local zone, so tests that compare it for an offset pin TZ through
 * LocalZone.
 */
#include "framework/common/timefmt/timefmt.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {

// Runs the body with the process's local zone set to `zone`.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied because setenv may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    // A variable that was absent is removed again, since an empty TZ would mean UTC and not the
    // system's zone.
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(TimeText, PrintsLikeGoString) {
  LocalZone zone("Europe/Berlin");
  // An offset gets a zone name if Berlin uses it at that moment: +01:00 in March is CET, but
  // +02:00 in March is not Berlin's, so the offset is repeated. "Z" always prints UTC, while
  // +00:00 stays a number here.
  struct Case {
    const char* in;
    const char* text;
    const char* rfc;
  } cases[] = {
      {"2020-03-04T15:02:07.8Z", "2020-03-04 15:02:07.8 +0000 UTC", "2020-03-04T15:02:07.8Z"},
      {"2020-03-04T15:02:07.100Z", "2020-03-04 15:02:07.1 +0000 UTC", "2020-03-04T15:02:07.1Z"},
      {"2020-03-04T15:02:07Z", "2020-03-04 15:02:07 +0000 UTC", "2020-03-04T15:02:07Z"},
      {"2020-03-04T16:02:07+01:00", "2020-03-04 16:02:07 +0100 CET", "2020-03-04T16:02:07+01:00"},
      {"2020-07-04T16:02:07+02:00", "2020-07-04 16:02:07 +0200 CEST", "2020-07-04T16:02:07+02:00"},
      {"2020-03-04T16:02:07+02:00", "2020-03-04 16:02:07 +0200 +0200", "2020-03-04T16:02:07+02:00"},
      {"2020-03-04T15:02:07+00:00", "2020-03-04 15:02:07 +0000 +0000", "2020-03-04T15:02:07Z"},
      {"2019-12-31T23:59:59.123456789-05:30", "2019-12-31 23:59:59.123456789 -0530 -0530",
       "2019-12-31T23:59:59.123456789-05:30"},
  };
  for (const auto& c : cases) {
    auto t = timefmt::ParseRFC3339(c.in);
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(timefmt::AsText(*t), c.text) << c.in;
    EXPECT_EQ(timefmt::FormatRFC3339Nano(*t), c.rfc) << c.in;
  }
}

// The same +00:00 now matches the local zone and takes its name.
TEST(TimeText, UtcLocalZoneNamesZeroOffset) {
  LocalZone zone("UTC");
  auto t = timefmt::ParseRFC3339("2020-03-04T15:02:07+00:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(timefmt::AsText(*t), "2020-03-04 15:02:07 +0000 UTC");
}

TEST(TimeText, InstantsAndZeroTime) {
  auto a = timefmt::ParseRFC3339("2020-03-04T16:02:07+01:00").value();
  auto b = timefmt::ParseRFC3339("2020-03-04T15:02:07Z").value();
  EXPECT_EQ(a.unix, b.unix);
  EXPECT_EQ(b.unix, 1583334127);
  // A default Time is year 1, not the Unix epoch.
  timefmt::Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(timefmt::AsText(zero), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(timefmt::AsText(timefmt::FromUnix(0)), "1970-01-01 00:00:00 +0000 UTC");
}

TEST(TimeText, RejectsMalformed) {
  // Shape and calendar both count: February 30 fails, as do a dot without digits, an offset
  // without a colon and trailing text.
  for (const char* bad : {"", "2020-03-04", "2020-03-04 15:02:07Z", "2020-02-30T00:00:00Z",
                          "2020-03-04T15:02:07", "2020-03-04T15:02:07.Z", "2020-03-04T15:02:07+0100",
                          "2020-03-04T25:02:07Z", "2020-03-04T15:02:07Zjunk"}) {
    EXPECT_FALSE(timefmt::ParseRFC3339(bad).has_value()) << bad;
  }
}

}  // namespace
