#include "framework/common/system/system.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace {

TEST(System, FakeEnvironmentReplacesAndRestores) {
  sys::FakeEnvironment fake{{"VY_TEST_ONLY", "x"}};
  {
    sys::ScopedEnvironment scope(fake);
    EXPECT_EQ(sys::Getenv("VY_TEST_ONLY"), "x");
    EXPECT_EQ(sys::Getenv("PATH"), "");
    EXPECT_TRUE(sys::env().Set("A", "1"));
    EXPECT_EQ(sys::Getenv("A"), "1");
  }
  EXPECT_EQ(sys::Getenv("VY_TEST_ONLY"), "");
}

TEST(System, SeamsForClockRandomAndInput) {
  auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(42));
  sys::SetClock([&] { return fixed; });
  EXPECT_EQ(sys::Now(), fixed);
  sys::SetClock(nullptr);
  EXPECT_NE(sys::Now(), fixed);

  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(sys::RandomBytes(a, sizeof a));
  ASSERT_TRUE(sys::RandomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));

  std::istringstream in("2\n");
  sys::SetIn(&in);
  std::string line;
  std::getline(sys::In(), line);
  EXPECT_EQ(line, "2");
  sys::SetIn(nullptr);
}

}  // namespace

namespace {

// In a child, so that the test process keeps its own settings: after the call no core file can
// be written, whatever the size limit was, and the process is not dumpable.
TEST(System, CoreDumpsCanBeTurnedOff) {
  pid_t child = ::fork();
  if (child == 0) {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (!sys::DisableCoreDumps()) ::_exit(1);
    rlimit now{};
    if (::getrlimit(RLIMIT_CORE, &now) != 0 || now.rlim_cur != 0 || now.rlim_max != 0) ::_exit(2);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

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

TEST(System, HomeDirectoryIsHomeWhenSet) {
  sys::FakeEnvironment fake{{"HOME", "/somewhere"}};
  sys::ScopedEnvironment scope(fake);
  EXPECT_EQ(sys::HomeDirectory(), "/somewhere");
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

