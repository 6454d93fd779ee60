// Where veyra.exe looks for the host's files under wine, with the home variables set inside wine
// by cmd's "set" (wine sets HOMEDRIVE, HOMEPATH and USERPROFILE itself and drops HOME; "set
// NAME=" removes one). Each case leaves an unreadable host file where the rule puts it, and
// the configuration error that names the file shows that the plugin read that one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/host/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/on_drive_z.h"

namespace {

using windows_test::OnZ;

TEST(WindowsHomeRuleTest, TheHostFileIsWhereTheHomeVariablesPutIt) {
  const char* wine = std::getenv("VEYRA_WINE");
  const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
  ASSERT_NE(wine, nullptr) << "VEYRA_WINE names the program that runs one under wine";
  ASSERT_NE(exe, nullptr) << "VEYRA_WINDOWS_EXE names veyra.exe";
  testsupport::TempDir dir("veyra-home-rule");
  const std::string base = dir.path();
  const std::string onz = OnZ(base);
  struct Case {
    const char* name;
    std::string homedrive, homepath, userprofile;
    std::string folder;     // where the host file is, below the test's directory
    std::string named;      // how the configuration error names it
    bool new_name = false;  // a .zorcloud folder is there too
  };
  const Case cases[] = {
      {"the pair together", "Z:", onz.substr(2) + "\\pair", onz + "\\profile", "pair/.ondrela",
       onz + "\\pair\\.ondrela\\config.json"},
      {"the profile when the pair is empty", "", "", onz + "\\profile", "profile/.ondrela",
       onz + "\\profile\\.ondrela\\config.json"},
      {"HOMEPATH alone, on the current drive", "", onz.substr(2) + "\\alone", onz + "\\profile",
       "alone/.ondrela", onz.substr(2) + "\\alone\\.ondrela\\config.json"},
      {"no variable: the working directory", "", "", "", "work/.ondrela", ".ondrela\\config.json"},
      {"the new name when it exists", "Z:", onz.substr(2) + "\\fresh", "", "fresh/.zorcloud",
       onz + "\\fresh\\.zorcloud\\config.json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"pair", "profile", "alone", "work", "fresh", "decoy"}) {
      std::filesystem::remove_all(base + "/" + folder);
      std::filesystem::create_directories(base + "/" + folder + "/.ondrela");
    }
    // HOME names a folder with a host file of its own: Windows does not read HOME.
    hosttest::WriteFile(base + "/decoy/.ondrela/config.json", "{\"decoy\"");
    if (c.new_name) std::filesystem::create_directories(base + "/fresh/.zorcloud");
    const std::string host = base + "/" + c.folder + "/config.json";
    hosttest::WriteFile(host, "{");
    const std::string line = "cd /d " + onz + "\\work&& set HOME=" + onz +
                             "\\decoy&& set HOMEDRIVE=" + c.homedrive +
                             "&& set HOMEPATH=" + c.homepath +
                             "&& set USERPROFILE=" + c.userprofile + "&& " + OnZ(exe) + " vy list";
    const hosttest::Ran ran =
        hosttest::Run({wine, "cmd", "/c", line},
                      {{"HOME", std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/"},
                       {"ZORCLOUD_CLI", "zorcloud"}});
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "configuration error: " + c.named + ": unexpected end of JSON input\n");
    EXPECT_EQ(hosttest::ReadFile(host), "{") << "an unreadable file is left as it is";
  }
}

}  // namespace
