/*
 * Checks how settings are read from and written to environment variables, where one setting can go
 * by several names in a fixed order. Each test puts a FakeEnvironment in force through a
 * ScopedEnvironment, and the settings then read and write that fake. The fake is declared before
 * the scope, so it is destroyed after it and the scope never refers to a dead object. The last
 * test covers the HTTP time limit, a number parsed from one of these settings.
 */
#include "framework/ondrela/env.h"

#include <gtest/gtest.h>

#include "framework/common/system/seams.h"
#include "tests/support/fakes/fake_environment.h"

namespace {

using ondrela::Env;
using Vars = std::map<std::string, std::string>;

TEST(EnvGet, FirstNonEmptyNameWins) {
  struct Case {
    const char* what;
    Vars vars;
    std::string want;
  };
  // An empty value counts as unset: with ZORCLOUD_TRACE empty the search goes on to ONDRELA_TRACE.
  // The text "false" is still a value, returned as it stands; Get does not interpret it.
  const Case cases[] = {
      {"current name wins", {{"ZORCLOUD_TRACE", "true"}, {"ONDRELA_TRACE", "false"}}, "true"},
      {"empty current falls through", {{"ZORCLOUD_TRACE", ""}, {"ONDRELA_TRACE", "false"}}, "false"},
      {"older name alone", {{"ONDRELA_TRACE", "/tmp/trace"}}, "/tmp/trace"},
      {"both empty", {{"ZORCLOUD_TRACE", ""}, {"ONDRELA_TRACE", ""}}, ""},
      {"neither set", {}, ""},
  };
  for (const auto& c : cases) {
    sys::FakeEnvironment fake(c.vars);
    sys::ScopedEnvironment scope(fake);
    EXPECT_EQ(ondrela::EnvTrace.Get(), c.want) << c.what;
  }
}

TEST(EnvGet, ConfigDirHasNoOlderName) {
  // ONDRELA_CONFIG_HOME is bait: if this setting had an older name like the others, Get would
  // return "/old" instead of "".
  sys::FakeEnvironment fake(Vars{{"ONDRELA_CONFIG_HOME", "/old"}, {"ONDRELA_HOME", "/home"}});
  sys::ScopedEnvironment scope(fake);
  EXPECT_EQ(ondrela::EnvConfigDir.Names(), std::vector<std::string>{"ZORCLOUD_CONFIG_HOME"});
  EXPECT_EQ(ondrela::EnvConfigDir.Get(), "");
  EXPECT_EQ(ondrela::EnvConfigHome.Get(), "/home");
  EXPECT_EQ(ondrela::EnvCLIName.Get(), "");
}

TEST(EnvGet, SeesChangesMadeDuringTheRun) {
  sys::FakeEnvironment fake;
  sys::ScopedEnvironment scope(fake);
  EXPECT_EQ(ondrela::EnvColor.Get(), "");
  // The setting has already been read once as empty, so a value cached at that first read would
  // fail the next check.
  fake.Set("ONDRELA_COLOR", "false");
  EXPECT_EQ(ondrela::EnvColor.Get(), "false");
}

// Each setting is read under its names and no other: the older name alone is read, the
// current one wins over it, the other settings' names are not read, and a change is made under
// every name.
TEST(EnvTable, EachSettingIsReadUnderItsOwnNamesCurrentFirst) {
  // The table holds pointers to the real settings, so the loop below can tell a setting from the
  // others by address.
  const std::pair<const Env*, std::vector<std::string>> table[] = {
      {&ondrela::EnvTrace, {"ZORCLOUD_TRACE", "ONDRELA_TRACE"}},
      {&ondrela::EnvColor, {"ZORCLOUD_COLOR", "ONDRELA_COLOR"}},
      {&ondrela::EnvVersionCheck, {"ZORCLOUD_VERSION_CHECK", "ONDRELA_VERSION_CHECK"}},
      {&ondrela::EnvAnalytics, {"ZORCLOUD_ANALYTICS", "ONDRELA_ANALYTICS"}},
      {&ondrela::EnvHTTPTimeout, {"ZORCLOUD_HTTP_TIMEOUT", "ONDRELA_HTTP_TIMEOUT"}},
      {&ondrela::EnvAPIKey, {"ZORCLOUD_API_KEY", "ONDRELA_API_KEY"}},
      {&ondrela::EnvConfigHome, {"ZORCLOUD_HOME", "ONDRELA_HOME"}},
      {&ondrela::EnvConfigDir, {"ZORCLOUD_CONFIG_HOME"}},
      {&ondrela::EnvCLIName, {"ZORCLOUD_CLI", "ONDRELA_CLI"}},
      {&ondrela::EnvPluginNamespace, {"ZORCLOUD_PLUGIN_NAMESPACE", "ONDRELA_PLUGIN_NAMESPACE"}},
  };
  for (const auto& [env, names] : table) {
    SCOPED_TRACE(names.front());
    // Each pass leaves out one more leading name. With two names, the first pass sets both and
    // expects the current one, and the second sets only the older one. Each value spells out its
    // variable, so a failure shows which name was read.
    for (std::size_t first = 0; first < names.size(); ++first) {
      Vars vars;
      for (std::size_t i = first; i < names.size(); ++i) vars[names[i]] = "from " + names[i];
      sys::FakeEnvironment fake(vars);
      sys::ScopedEnvironment scope(fake);
      EXPECT_EQ(env->Get(), "from " + names[first]);
    }
    // Fills in the names of all the other settings and none of this one's, so a setting that read
    // a foreign name would return "not mine" instead of "".
    Vars others;
    for (const auto& [other, other_names] : table) {
      if (other == env) continue;
      for (const auto& name : other_names) others[name] = "not mine";
    }
    sys::FakeEnvironment fake(others);
    sys::ScopedEnvironment scope(fake);
    EXPECT_EQ(env->Get(), "");
    ASSERT_TRUE(env->Set("set").has_value());
    // Get stops at the first name with a value and could not show that the later ones were
    // written, so each name is read directly.
    for (const auto& name : names) EXPECT_EQ(sys::Getenv(name), "set") << name;
  }
}

TEST(EnvSet, SetsEveryNameInOrderAndStopsAtFirstFailure) {
  sys::FakeEnvironment fake(Vars{{"B", "old"}});
  sys::ScopedEnvironment scope(fake);

  ASSERT_TRUE(ondrela::newEnv({"A", "B"}).Set("v").has_value());
  EXPECT_EQ(sys::Getenv("A"), "v");
  EXPECT_EQ(sys::Getenv("B"), "v");

  // A name the platform refuses fails the call; names after it are left alone.
  auto result = ondrela::newEnv({"C", "BAD=NAME", "B"}).Set("w");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "setenv: invalid argument");
  // Names written before the refusal are not rolled back: C keeps "w", while B, listed after the
  // refused name, still has "v" from the first call.
  EXPECT_EQ(sys::Getenv("C"), "w");
  EXPECT_EQ(sys::Getenv("B"), "v");
}

}  // namespace

namespace {

TEST(HTTPTimeLimit, PositiveWholeSecondsOverrideTheDefault) {
  struct Case {
    Vars vars;
    long long want;
  };
  // The accepted range is 1 to 31536000 (365 days), both ends included; one second more gives 30
  // again. The whole text must be decimal digits, so a sign, a space, a unit or a fraction is
  // refused rather than read up to the first bad character.
  const Case cases[] = {
      {{}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "5"}}, 5},
      {{{"ONDRELA_HTTP_TIMEOUT", "7"}}, 7},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "2"}, {"ONDRELA_HTTP_TIMEOUT", "7"}}, 2},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "31536000"}}, 31536000},
      // Anything else leaves the default, never a wrapped or zero limit.
      {{{"ZORCLOUD_HTTP_TIMEOUT", "0"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "-5"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "1.5"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "5s"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", " 5"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "31536001"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "99999999999999999999999"}}, 30},
      {{{"ZORCLOUD_HTTP_TIMEOUT", "0x10"}}, 30},
  };
  for (const Case& c : cases) {
    sys::FakeEnvironment env(c.vars);
    sys::ScopedEnvironment scoped(env);
    EXPECT_EQ(ondrela::HTTPTimeLimit().count(), c.want)
        << (c.vars.empty() ? "(unset)" : c.vars.begin()->second);
  }
}

}  // namespace
