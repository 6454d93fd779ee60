// `vy region-set`: the region as an argument, from the numbered menu on standard input, or
// removed; what is stored, mirrored in the environment, printed, and used by a later command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/run_steps.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// The number typed is the position in this list, counted from 1. Entry 7 is shown with a note in
// brackets, but what gets stored for it is plain "staging".
const std::string kMenu =
    "Select a Region:\n1. au-syd\n2. jp-tok\n3. eu-de\n4. eu-gb\n5. us-south\n6. us-east\n"
    "7. staging(us-south)\nEnter a number: \n";

class RegionSetTest : public CmdTest {
 protected:
  // Returns nothing unless the read succeeds and the entry exists, so tests can compare with
  // nullopt to show that a setting is really absent and not just empty.
  std::optional<std::string> Stored() {
    auto value = context_->PluginConfig().GetString("TARGET_REGION");
    if (!value || !context_->PluginConfig().Exists("TARGET_REGION")) return std::nullopt;
    return *value;
  }
};

TEST_F(RegionSetTest, ArgumentStoresTheRegionAndALaterCommandUsesIt) {
  env_.Unset("VY_PRIVATE_ADDR");
  // The context's own region differs from the argument on purpose: the us-south endpoint expected
  // below then shows that the region just set wins over eu-de.
  context_->region = {"", "eu-de"};
  auto r = Run({"vy", "region-set", "us-south"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "OK\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Stored(), "us-south");
  EXPECT_EQ(env_.Lookup("VY_TARGET_REGION"), "us-south");
  // The setting must be in the saved file as well as in memory and in the environment, since a
  // later run of the plugin starts from what was saved.
  EXPECT_NE(SettingsFile().find("\"TARGET_REGION\": \"us-south\""), std::string::npos);

  auto endpoint = cmd::GetEndpoint(*context_);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(*endpoint, "https://us-south." VEYRA_ENDPOINT_DOMAIN);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RegionSetTest, ArgumentsAreCheckedExactly) {
  struct Case {
    std::string argument;
    bool accepted;
  };
  // The match is exact. Upper case, a trailing space and a menu number are all refused; "5" picks
  // us-south only when typed at the menu.
  const std::vector<Case> cases = {
      {"staging", true}, {"au-syd", true}, {"US-SOUTH", false}, {"5", false}, {"us-south ", false}};
  for (const Case& c : cases) {
    // The entry is erased before each case, otherwise "au-syd" from the accepted case would still
    // be stored when "US-SOUTH" is refused, and the check for nothing stored would fail.
    ASSERT_TRUE(context_->PluginConfig().Erase("TARGET_REGION"));
    auto r = Run({"vy", "region-set", c.argument});
    if (c.accepted) {
      EXPECT_EQ(r.status, 0) << c.argument;
      EXPECT_EQ(r.out, "OK\n\n") << c.argument;
      EXPECT_EQ(Stored(), c.argument);
    } else {
      EXPECT_EQ(r.status, 1) << c.argument;
      EXPECT_EQ(r.out,
                "FAILED\n\nInvalid region provided as argument. Don't provide an argument to see "
                "possible selections.\n\n")
          << c.argument;
      EXPECT_EQ(Stored(), std::nullopt) << c.argument;
    }
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(RegionSetTest, MenuAnswers) {
  struct Case {
    std::string input;
    std::string stored;  // empty: refused
  };
  // Only the first line counts, so "1\nrest\n" picks au-syd. A carriage return before the newline
  // is dropped, and a last line without a newline is still an answer. Spaces are not trimmed on
  // either side, a region name is not accepted, and 8 is past the end of the list. End of input
  // and an empty line are refused in the same way.
  const std::vector<Case> cases = {
      {"5\n", "us-south"},
      {"5\r\n", "us-south"},
      {"5", "us-south"},
      {"7\n", "staging"},
      {"1\nrest\n", "au-syd"},
      {" 5\n", ""},
      {"8\n", ""},
      {"", ""},
      {"\n", ""},
      {"5 \n", ""},
      {"us-south\n", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(context_->PluginConfig().Erase("TARGET_REGION"));
    SetInput(c.input);
    auto r = Run({"vy", "region-set"});
    if (c.stored.empty()) {
      EXPECT_EQ(r.status, 1) << c.input;
      // The refusal follows the menu on standard output without the FAILED heading that a bad
      // argument gets.
      EXPECT_EQ(r.out, kMenu + "Invalid Selection, Veyra is only available in the above regions.\n")
          << c.input;
      EXPECT_EQ(Stored(), std::nullopt) << c.input;
    } else {
      EXPECT_EQ(r.status, 0) << c.input;
      // One newline follows OK here, while a region given as an argument ends with two.
      EXPECT_EQ(r.out, kMenu + "OK\n") << c.input;
      EXPECT_EQ(Stored(), c.stored) << c.input;
      EXPECT_EQ(env_.Lookup("VY_TARGET_REGION"), c.stored);
    }
  }
}

TEST_F(RegionSetTest, UnsetRemovesTheSettingAndIgnoresAnArgument) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"vy", "region-set", "--unset", "us-south"}, {"vy", "region-set", "-u"}}) {
    // Each round first stores a region, so that there is something to remove. In the first round
    // that is eu-gb while the ignored argument is us-south; had the argument been used, Stored()
    // would return it.
    ASSERT_EQ(Run({"vy", "region-set", "eu-gb"}).status, 0);
    auto r = Run(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "OK\n");
    // Removal has to reach all three places: the setting, its environment variable, and the file.
    // A variable left behind would still name the old region.
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_EQ(env_.Lookup("VY_TARGET_REGION"), std::nullopt);
    EXPECT_EQ(SettingsFile().find("TARGET_REGION"), std::string::npos);
  }
}

TEST_F(RegionSetTest, TwoArgumentsPrintTheMessageAndAFreshUsage) {
  auto r = Run({"vy", "region-set", "us-south", "eu-de"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Incorrect usage. To target an Zor Cloud region, provide ZOR_CLOUD_REGION as an "
            "argument.\n");
  EXPECT_EQ(r.err,
            "NAME:\n"
            "  zorcloud vy region-set - Target a different Veyra regional endpoint.\n"
            "\n"
            "USAGE:\n"
            "  zorcloud vy region-set ZOR_CLOUD_REGION\n"
            "\n"
            "EXAMPLE:\n"
            "  zorcloud vy region-set us-south\n"
            "\n"
            "OPTIONS:\n"
            "  -u, --unset   Unset the current targeted Veyra region.\n"
            "\n"
            "GLOBAL OPTIONS:\n"
            "  -i, --instance-id string   Target a Veyra service instance. You can use this flag "
            "instead of an environment variable.\n"
            "\n");
  // Both words are valid regions, yet neither is stored: the count is checked before anything is
  // written.
  EXPECT_EQ(Stored(), std::nullopt);
}

}  // namespace
