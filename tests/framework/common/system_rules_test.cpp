// The seam's pure rules, each system's, tested on every system: the home directory's sources,
// the directory part of a path, the civil-date arithmetic and the reading of UTC times, the
// pipe names of MSYS's terminals and the abbreviations of Windows' zones.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/common/system/console.h"
#include "framework/common/system/paths.h"
#include "framework/common/system/time.h"

namespace {

// The home field of the user's line, found by the uid field alone (not by a name, not by a
// number that only starts the same); lines too short to have a home field are passed over.
TEST(System, HomeInPasswdFindsTheLineOfTheUid) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "short:x:1000\n"
      "ten:x:10:10::/home/ten:/bin/sh\n"
      "user:x:1000:1000:A User,,,:/home/user:/bin/bash\n"
      "again:x:1000:1000::/home/again:/bin/sh\n"
      "nohome:x:2000:2000::\n"
      "last:x:3000:3000::/home/last";
  const struct {
    unsigned long uid;
    std::string home;
  } cases[] = {{0, "/root"}, {1000, "/home/user"}, {1, ""}, {100, ""}, {10, "/home/ten"},
               {2000, ""},   {3000, "/home/last"}};
  for (const auto& c : cases) EXPECT_EQ(sys::HomeInPasswd(passwd, c.uid), c.home) << c.uid;
  EXPECT_EQ(sys::HomeInPasswd("", 0), "");
}

TEST(WindowsHomeRule, DriveAndPathTogetherElseTheProfile) {
  struct Case {
    const char* drive;
    const char* path;
    const char* profile;
    const char* want;
  };
  const Case cases[] = {
      {"C:", "\\Users\\ana", "D:\\profiles\\ana", "C:\\Users\\ana"},
      // Nothing is put between the two, nor taken out.
      {"C:", "Users\\ana", "", "C:Users\\ana"},
      {"", "", "D:\\profiles\\ana", "D:\\profiles\\ana"},
      // One of the pair alone is used unchanged; the profile is not consulted.
      {"", "\\Users\\ana", "D:\\profiles\\ana", "\\Users\\ana"},
      {"E:", "", "D:\\profiles\\ana", "E:"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::WindowsHomeRule(c.drive, c.path, c.profile), c.want)
        << c.drive << "|" << c.path << "|" << c.profile;
  }
}

// One rule with each system's separators: a separator that comes first stays ("/a" is under
// "/"), and a volume name loses only its last separator (Windows' C:\ gives "C:", and
// \\server\share\ gives "\\server\share"), as each system's code has always had it.
TEST(PathRules, DirNameAndBaseNameByEachSystemsSeparators) {
  struct Case {
    const char* path;
    bool windows;
    const char* dir;
    const char* base;
  };
  const Case cases[] = {
      {"/", false, "/", ""},
      {"/a", false, "/", "a"},
      {"a", false, ".", "a"},
      {"", false, ".", ""},
      {"a/b", false, "a", "b"},
      {"/home/user/.zorcloud/config.json", false, "/home/user/.zorcloud", "config.json"},
      {"a\\b", false, ".", "a\\b"},
      {"a/b/", false, "a/b", ""},
      {"C:\\", true, "C:", ""},
      {"C:\\Users\\ana", true, "C:\\Users", "ana"},
      {"C:file", true, ".", "C:file"},
      {"\\\\server\\share\\", true, "\\\\server\\share", ""},
      {"\\\\server\\share\\a.json", true, "\\\\server\\share", "a.json"},
      {"\\a", true, "\\", "a"},
      {"/", true, "/", ""},
      {"a", true, ".", "a"},
      {"a/b", true, "a", "b"},
      {"a/b\\c", true, "a/b", "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::DirName(c.path, c.windows), c.dir) << c.path << " windows=" << c.windows;
    EXPECT_EQ(sys::BaseName(c.path, c.windows), c.base) << c.path << " windows=" << c.windows;
  }
}

TEST(CivilDates, DaysFromCivilOnBothSidesOfTheEpochAndTheLeapRules) {
  struct Case {
    std::int64_t year, month, day, days;
  } cases[] = {
      {1970, 1, 1, 0},        {1969, 12, 31, -1},      {2000, 2, 29, 11016},
      {2000, 3, 1, 11017},    {1900, 3, 1, -25508},    {1994, 11, 6, 9075},
      {1, 1, 1, -719162},     {9999, 12, 31, 2932896}, {2024, 12, 31, 20088},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::DaysFromCivil(c.year, c.month, c.day), c.days)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

// HTTP dates in their three forms, read by this system's reader, and by the C++ library's with
// the civil-date count (Windows' reader) alike, the years before 1970 and after 3000 included.
TEST(SystemTime, HttpDateFormsReadAlike) {
  constexpr const char* kPreferred = "%a, %d %b %Y %H:%M:%S GMT";
  struct Case {
    const char* text;
    const char* form;
    std::optional<std::time_t> at;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kPreferred, 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "%A, %d-%b-%y %H:%M:%S GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", "%a %b %e %H:%M:%S %Y", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", kPreferred, 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", kPreferred, 253402300799},
      {"Mon, 01 Jan 0001 00:00:00 GMT", kPreferred, -62135596800},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", kPreferred, std::nullopt},
      {"06 Nov 1994", kPreferred, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::ParseUtcTime(c.text, c.form), c.at) << c.text;
  for (const auto& c : cases) EXPECT_EQ(sys::ReadUtcTime(c.text, c.form), c.at) << c.text;
}

// MSYS's and Cygwin's terminals are pipes with names of their own, which count as terminals.
TEST(MsysTerminalPipeName, ThePseudoTerminalsOfMsysAndCygwinAlone) {
  const std::pair<const char*, bool> cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty12-from-master", true},
      {"\\cygwin-e022582115c10879-pty3-to-master", true},
      {"\\Device\\NamedPipe\\msys-dd50a72ab4668b33-pty1-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-to-master-x", false},
      {"\\msys-1888ae32e00d56aa-pty-to-master", false},
      {"\\msys--pty0-to-master", false},
      {"\\msys-1888ae32e00d56aa-pty0-to-slave", false},
      {"\\mintty-1888ae32e00d56aa-pty0-to-master", false},
      {"msys-1888ae32e00d56aa-pty0-to-master", false},
      {"\\my-msys-1888ae32e00d56aa-pty0-to-master", false},
      {"\\msys-xyz-pty0-to-master", false},
      {"", false},
  };
  for (const auto& [name, terminal] : cases) {
    EXPECT_EQ(sys::IsMsysTerminalPipeName(name), terminal) << name;
  }
}

// Windows' zones named as the tz database names them (the table of scripts/windows-zones).
TEST(WindowsZoneAbbreviation, TheTzDatabasesNamesForWindowsZones) {
  struct Case {
    const char* key;
    bool daylight;
    std::int32_t offset;
    const char* want;
  };
  const Case cases[] = {
      {"W. Europe Standard Time", false, 3600, "CET"},
      {"W. Europe Standard Time", true, 7200, "CEST"},
      {"Central Europe Standard Time", true, 7200, "CEST"},
      {"GMT Standard Time", true, 3600, "BST"},
      {"Eastern Standard Time", false, -18000, "EST"},
      {"AUS Eastern Standard Time", true, 39600, "AEDT"},
      {"India Standard Time", false, 19800, "IST"},
      {"UTC", false, 0, "UTC"},
      {"Arabian Standard Time", false, 14400, "+04"},  // the tz database's own: a number
      // Offsets the zone does not have today (an earlier year's rules), and unknown zones.
      {"W. Europe Standard Time", false, 10800, ""},
      {"No Such Standard Time", false, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys::WindowsZoneAbbreviation(c.key, c.daylight, c.offset), c.want) << c.key;
  }
}

}  // namespace
