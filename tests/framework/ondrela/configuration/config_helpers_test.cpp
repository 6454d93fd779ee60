#include "framework/ondrela/configuration/config_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/framework/ondrela/configuration/temp_home.h"

namespace {

using config_helpers::CleanPath;
using config_helpers::ConfigDir;
using config_helpers::JoinPath;
using config_helpers::PathRules;
using testing_home::TempHome;

TEST(ConfigDirTest, ChoosesTheDirectoryFromEnvironmentAndFileSystem) {
  struct Case {
    const char* name;
    const char* override_dir;  // ZORCLOUD_CONFIG_HOME, or nullptr
    bool make_new;             // a ".zorcloud" directory exists
    bool make_old;             // a ".ondrela" directory exists
    bool new_is_file;          // ".zorcloud" is a plain file
    const char* expected;      // relative to home, or absolute when it starts with "/"
  };
  const Case cases[] = {
      {"override wins and need not exist", "/nowhere/cfg/../x/", true, true, false,
       "/nowhere/cfg/../x/"},
      {"both exist: new name", nullptr, true, true, false, ".zorcloud"},
      {"only old exists", nullptr, false, true, false, ".ondrela"},
      {"neither exists: old name", nullptr, false, false, false, ".ondrela"},
      {"plain file counts as existing", nullptr, false, true, true, ".zorcloud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.override_dir) home.env().Set("ZORCLOUD_CONFIG_HOME", c.override_dir);
    if (c.make_new) std::filesystem::create_directory(home.at(".zorcloud"));
    if (c.new_is_file) TempHome::Write(home.at(".zorcloud"), "not a directory");
    if (c.make_old) std::filesystem::create_directory(home.at(".ondrela"));
    std::string expected = c.expected[0] == '/' ? c.expected : TempHome::Named(home.at(c.expected));
    EXPECT_EQ(ConfigDir(), expected);
  }
}

TEST(ConfigDirTest, FilePathsHangFromTheConfigurationDirectory) {
  TempHome home;
  home.env().Set("ZORCLOUD_CONFIG_HOME", "/etc/zc/../host/");
  EXPECT_EQ(ConfigDir(), "/etc/zc/../host/");
  EXPECT_EQ(config_helpers::ConfigFilePath(), TempHome::Named("/etc/host/config.json"));
  EXPECT_EQ(config_helpers::PluginRepoDir(), TempHome::Named("/etc/host/plugins"));
  EXPECT_EQ(config_helpers::PluginDir("veyra"), TempHome::Named("/etc/host/plugins/veyra"));
  EXPECT_EQ(config_helpers::CFConfigDir(), TempHome::Named("/etc/host/.cf"));
  EXPECT_EQ(config_helpers::CFConfigFilePath(), TempHome::Named("/etc/host/.cf/config.json"));
}

TEST(ConfigDirTest, HomeOverrideNamesTheHomeNotTheDirectory) {
  TempHome home;
  home.env().Set("ONDRELA_HOME", "/old/home");
  EXPECT_EQ(ConfigDir(), TempHome::Named("/old/home/.ondrela"));
  home.env().Set("ZORCLOUD_HOME", "");
  EXPECT_EQ(ConfigDir(), TempHome::Named("/old/home/.ondrela"))
      << "an empty current name falls through";
  home.env().Set("ZORCLOUD_HOME", "/new/home/");
  EXPECT_EQ(ConfigDir(), TempHome::Named("/new/home/.ondrela"));
  EXPECT_EQ(config_helpers::ConfigFilePath(), TempHome::Named("/new/home/.ondrela/config.json"));
}

TEST(ConfigDirTest, UserHomeComesFromHome) {
  TempHome home;
  EXPECT_EQ(config_helpers::UserHomeDir(), home.path());
  home.env().Unset("HOME");
  // Without HOME a POSIX system's password database answers, which is never empty for a real
  // user; Windows never reads HOME, and its HOMEDRIVE and HOMEPATH still name the home.
  EXPECT_FALSE(config_helpers::UserHomeDir().empty());
}

TEST(CleanPathTest, CleansByPosixRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"a//b/", "a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"},
      {"../../a", "../../a"},
      {"a/../..", ".."},
      {"./", "."},
      {"/", "/"},
      {"C:\\a\\..", "C:\\a\\.."},  // a backslash is part of a name here
      {"//srv/share/..", "/srv"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(CleanPath(in, PathRules::kPosix), out) << in;
}

TEST(CleanPathTest, CleansByWindowsRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"a/b\\c", "a\\b\\c"},
      {"a\\\\b\\.\\c\\", "a\\b\\c"},
      {"C:", "C:."},
      {"C:.", "C:."},
      {"C:..", "C:.."},
      {"C:a\\..\\..\\b", "C:..\\b"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"c:/a/./b", "c:\\a\\b"},
      {"\\..\\a", "\\a"},
      {"\\", "\\"},
      {"//", "\\\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv\\share\\", "\\\\srv\\share\\"},
      {"\\\\srv\\share\\..", "\\\\srv\\share\\"},
      {"//srv/share/a/../b", "\\\\srv\\share\\b"},
      {"\\\\srv", "\\\\srv"},
      {"//abc//", "\\\\abc\\\\"},
      {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},  // "\\i\.." is the volume
      {"a\\..\\c:", ".\\c:"},              // stays relative, not on drive c:
      {"a\\..\\c:\\x", ".\\c:\\x"},
      {"ab:c", "ab:c"},
      {"\\a\\..\\??\\c:\\x", "\\.\\??\\c:\\x"},  // stays rooted, no device path
      {"Z:\\tmp\\x/.ondrela/config.json", "Z:\\tmp\\x\\.ondrela\\config.json"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(CleanPath(in, PathRules::kWindows), out) << in;
}

TEST(JoinPathTest, JoinsByEachSystemsRules) {
  struct Case {
    std::initializer_list<std::string_view> elements;
    const char* posix;
    const char* windows;
  };
  const Case cases[] = {
      {{"", ".zorcloud"}, ".zorcloud", ".zorcloud"},
      {{"", ""}, "", ""},
      {{"a", "", "b"}, "a/b", "a\\b"},
      {{"/home/u/", "/.ondrela", "config.json"},
       "/home/u/.ondrela/config.json",
       "\\home\\u\\.ondrela\\config.json"},
      {{"Z:\\tmp\\x", ".ondrela", "config.json"},
       "Z:\\tmp\\x/.ondrela/config.json",
       "Z:\\tmp\\x\\.ondrela\\config.json"},
      {{"C:", "a"}, "C:/a", "C:a"},
      {{"C:", "\\a"}, "C:/\\a", "C:\\a"},
      {{"C:", ""}, "C:", "C:."},
      {{"\\", "srv", "share"}, "\\/srv/share", "\\srv\\share"},
      {{"\\", "\\srv\\share"}, "\\/\\srv\\share", "\\srv\\share"},  // never a UNC name
      {{"\\\\srv\\share", "..", "a"}, "a", "\\\\srv\\share\\a"},
      {{"\\", "??\\a"}, "\\/??\\a", "\\.\\??\\a"},
      {{"a", "..", ".."}, "..", ".."},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view element : c.elements) (shown += element) += '|';
    EXPECT_EQ(JoinPath(c.elements, PathRules::kPosix), c.posix) << shown;
    EXPECT_EQ(JoinPath(c.elements, PathRules::kWindows), c.windows) << shown;
  }
}

}  // namespace
