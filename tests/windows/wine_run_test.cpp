// How the Windows programs are run here (scripts/wine-run): the same verdict from a terminal as
// without one, and nothing of wine's left in the home a program is started with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/host/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Single quotes for sh.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The suites ctest runs under wine get no console from the terminal ctest was started on: the
// width test's cases without a console (the locale decides) hold on a terminal too. script(1)
// gives ctest a terminal of its own.
TEST(WineRunTest, TheSuitesGetNoConsoleFromATerminal) {
  const std::string exe = Env("VEYRA_WINDOWS_EXE");
  ASSERT_FALSE(exe.empty()) << "VEYRA_WINDOWS_EXE names veyra.exe";
  const std::string tree = fs::path(exe).parent_path().string();
  const std::string line =
      "cd " + ShellQuoted(tree) +
      " && ctest --output-on-failure -R '^Width\\.EastAsianModeFromEnvironment$'";
  // The wine prefix is found as make test-windows finds it.
  std::map<std::string, std::string> env;
  for (const char* name :
       {"HOME", "PATH", "VEYRA_WINEPREFIX", "VEYRA_DEPS_CACHE", "XDG_CACHE_HOME"}) {
    if (!Env(name).empty()) env[name] = Env(name);
  }
  const hosttest::Ran ran =
      hosttest::Run({"/bin/sh", "-c", "exec script -qec " + ShellQuoted(line) + " /dev/null"}, env);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("100% tests passed, 0 tests failed out of 1"), std::string::npos)
      << ran.out;
}

// fontconfig writes a cache for each font folder that has none the user may use (a machine
// without the system's caches, or whose caches are not up to date); under wine it does so for
// every program. The cache goes in the wine prefix, not in the home the program was given, which
// the tests compare file by file. The fonts configuration here names a folder of the test's own
// that no cache covers, as such a machine's does.
TEST(WineRunTest, TheFontCacheStaysOutOfTheHome) {
  const std::string wine = Env("VEYRA_WINE");
  const std::string exe = Env("VEYRA_WINDOWS_EXE");
  ASSERT_FALSE(wine.empty()) << "VEYRA_WINE names the program that runs one under wine";
  ASSERT_FALSE(exe.empty()) << "VEYRA_WINDOWS_EXE names veyra.exe";
  testsupport::TempDir dir("veyra-wine-home");
  const std::string home = dir.path() + "/home";
  const std::string fonts = dir.path() + "/fonts";
  fs::create_directories(home);
  fs::create_directories(fonts);
  hosttest::WriteFile(
      dir.path() + "/fonts.conf",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n  <dir>" +
          fonts +
          "</dir>\n"
          "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n</fontconfig>\n");
  const hosttest::Ran ran =
      hosttest::Run({wine, exe, "SendMetadata"},
                    {{"HOME", home}, {"FONTCONFIG_FILE", dir.path() + "/fonts.conf"}});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::string left;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    left += fs::relative(entry.path(), home).string() + "\n";
  }
  EXPECT_EQ(left, "") << "left in the home";
}

}  // namespace
