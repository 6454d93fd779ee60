// The `vy` tree as the plugin builds it: root usage and help, parser errors with their exit
// statuses, the global instance option, the region table and the settings mirror.
#include "cmd/root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/run_steps.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;
using cmdtest::kGlobalOptions;

// One text serves three tests, which differ only in the stream it is printed on and in what comes
// before it. The spacing is part of the check: command names are padded to the 12 characters of
// "import-token" plus one space.
const std::string kRootUsage =
    "NAME:\n"
    "  zorcloud vy - Plug-in for the Zor Veyra service\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy command [arguments...] [command options]\n"
    "\n"
    "COMMANDS:\n"
    "  create       Create a key or import your own key.\n"
    "  delete       Delete a key. The key and its associated data are permanently deleted. This "
    "action cannot be undone.\n"
    "  get          Get a key. The key and its associated data will be displayed.\n"
    "  import-token Prepare your root key for secure import.\n"
    "  list         List the keys that are available in your service instance.\n"
    "  policy       Manage policies that are associated with a key.\n"
    "  region-set   Target a different Veyra regional endpoint.\n"
    "  rotate       Rotate a root key\n"
    "  unwrap       Unwrap a data encryption key.\n"
    "  wrap         Wrap a data encryption key.\n"
    "\n"
    "Use \"zorcloud vy [command] --help\" for more information about a command.\n"
    "\n"
    "OPTIONS:\n"
    "  -h, --help                 help for vy\n"
    "  -i, --instance-id string   Target a service instance for the Zor Veyra plug-in. You can use "
    "this flag instead of an environment variable.\n"
    "\n"
    "ENVIRONMENT VARIABLES:\n"
    "  VY_INSTANCE_ID=vy_instance_id\t\t\tThe Veyra instance ID to target for operations.\n"
    "\n";

class RootTest : public CmdTest {};

// Running the bare command is not an error, so the status is 0, but the usage still goes to
// standard error. Only an explicit request for help puts it on standard output.
TEST_F(RootTest, BareVyPrintsTheRootUsageOnStandardError) {
  auto r = Run({"vy"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kRootUsage);
  EXPECT_EQ(r.out, "");
}

TEST_F(RootTest, HelpRequestsPrintTheSameUsageOnStandardOutput) {
  for (const char* word : {"--help", "-h", "help"}) {
    auto r = Run({"vy", word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, kRootUsage) << word;
    EXPECT_EQ(r.err, "") << word;
  }
}

TEST_F(RootTest, UnknownHelpTopicFails) {
  auto r = Run({"vy", "help", "foo"});
  EXPECT_EQ(r.status, 1);
  // The message comes first and the full root usage follows on the same stream, with status 1,
  // unlike a help request that can be met.
  EXPECT_EQ(r.err, "Unknown help topic [`foo`]\n" + kRootUsage);
  EXPECT_EQ(r.out, "");
}

// Both suggestions are within two edits of "lst": "list" needs one letter added, "get" two letters
// replaced. They are not sorted by closeness, so "get" comes first although "list" is nearer.
// Nothing is sent for an unknown word.
TEST_F(RootTest, UnknownCommandSuggestsInAttachOrderAndFails) {
  auto r = Run({"vy", "lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: unknown command \"lst\" for \"vy\"\n"
            "\n"
            "Did you mean this?\n"
            "\tget\n"
            "\tlist\n"
            "\n"
            "Run 'vy --help' for usage.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(server_.Requests().empty());
}

// Here the command itself refuses, so its message is on standard output and only the usage is on
// standard error. For a parser error both are on standard error.
TEST_F(RootTest, SubCommandWithoutKeyIDPrintsMessageThenAFreshUsage) {
  auto r = Run({"vy", "get"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Incorrect usage. To get a key, provide KEY_ID as an argument.\n");
  // A freshly built command has no parent and so no help option of its own.
  EXPECT_EQ(r.err,
            "NAME:\n"
            "  zorcloud vy get - Get a key. The key and its associated data will be displayed.\n"
            "\n"
            "USAGE:\n"
            "  zorcloud vy get KEY_ID [command options]\n"
            "\n"
            "EXAMPLE:\n"
            "  zorcloud vy get $KEY_ID\n"
            "\n"
            "OPTIONS:\n"
            "  -o, --output string   Set the output to JSON.\n"
            "\n" +
                kGlobalOptions);
}

// The option has to be given even though the usage shows a default of 1; the default does not
// stand in for it. The parser stops before the command runs, so nothing is printed on standard
// output and no request leaves. This usage belongs to the attached command, so it does list -h,
// and it ends with one more newline than the freshly built one.
TEST_F(RootTest, MissingRequiredOptionIsAParserErrorWithStatusOne) {
  auto r = Run({"vy", "policy", "set", "KEY", "--set-type", "rotation"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: required flag(s) \"policy\" not set\n"
            "NAME:\n"
            "  zorcloud vy set policy - Replace the policy that is associated with a specified "
            "key.\n"
            "\n"
            "USAGE:\n"
            "  zorcloud vy set KEY_ID [command options]\n"
            "\n"
            "EXAMPLE:\n"
            "  zorcloud vy policy set $KEY_ID\n"
            "\n"
            "OPTIONS:\n"
            "  -h, --help              help for set\n"
            "  -o, --output string     Set the output to JSON.\n"
            "  -p, --policy int        Specify the rotation time interval (in months) for a key. "
            "(default 1)\n"
            "      --set-type string   Specify the type of policy that you want to set. To set a "
            "rotation policy, use --set-type rotation\n"
            "\n" +
                kGlobalOptions + "\n");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RootTest, InstanceOptionBeforeOrAfterTheCommandWord) {
  const std::string id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  // With the variable gone, the ID in the request header can only come from the option.
  env_.Unset("VY_INSTANCE_ID");
  server_.SetDefault(
      cmdtest::JSONReply(200, R"({"resources":[{"rotation":{"interval_month":1}}]})"));
  // The option is global: it is accepted before the command word in its short form and after the
  // arguments in its long form, and both must lead to the same header.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"vy", "-i", id, "policy", "get", "K"},
                                             {"vy", "policy", "get", "K", "--instance-id", id}}) {
    server_.ClearRequests();
    auto r = Run(words);
    // Stops at once on a failure, because the last request is read below and there may be none.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.LastRequest().Header("ondrela-instance"), id);
  }
}

// Each region's endpoint is https://<region>.<the build's domain>; "staging" is the build's
// test endpoint. A region that led to another region's endpoint would send keys elsewhere.
TEST(Endpoints, SevenRegionsInOrderEachAnHTTPSHostWithoutPath) {
  // A vector and not a map, because the order is checked as well: it is the order in which the
  // region-set menu numbers its entries. The domain is a string literal macro that the compiler
  // joins to the text before it, so the dot after the region name must be written here.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"au-syd", "https://au-syd." VEYRA_ENDPOINT_DOMAIN},
      {"jp-tok", "https://jp-tok." VEYRA_ENDPOINT_DOMAIN},
      {"eu-de", "https://eu-de." VEYRA_ENDPOINT_DOMAIN},
      {"eu-gb", "https://eu-gb." VEYRA_ENDPOINT_DOMAIN},
      {"us-south", "https://us-south." VEYRA_ENDPOINT_DOMAIN},
      {"us-east", "https://us-east." VEYRA_ENDPOINT_DOMAIN},
      {"staging", VEYRA_STAGING_ENDPOINT},
  };
  EXPECT_EQ(cmd::Endpoints(), want);
  for (const auto& [name, endpoint] : want) {
    // The lookup gives a null pointer for an unknown name, so this must end the test before the
    // next line dereferences it.
    ASSERT_NE(cmd::LookupEndpoint(name), nullptr) << name;
    EXPECT_EQ(*cmd::LookupEndpoint(name), endpoint) << name;
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_EQ(endpoint.find('/', 8), std::string::npos) << endpoint;
  }
  // The test endpoint is in us-south but is not us-south's.
  EXPECT_NE(std::string(VEYRA_STAGING_ENDPOINT), "https://us-south." VEYRA_ENDPOINT_DOMAIN);
  // Names are matched as they stand, with no change of case and no trimming, and an empty name
  // gets a null pointer, not a default region. The region-set argument follows the same rule for
  // "US-SOUTH" and "us-south ".
  EXPECT_EQ(cmd::LookupEndpoint("US-SOUTH"), nullptr);
  EXPECT_EQ(cmd::LookupEndpoint(""), nullptr);
  EXPECT_EQ(cmd::LookupEndpoint("us-south "), nullptr);
}

// Three steps make the variable name: the prefix VY_ is added, hyphens become underscores, and
// letters become upper case. "a-b-c" thus gives VY_A_B_C, while TARGET_REGION only gains the
// prefix.
TEST(ConfigToEnvVar, PrefixesUnderscoresAndUpperCases) {
  EXPECT_EQ(cmd::configToEnvVar("TARGET_REGION"), "VY_TARGET_REGION");
  EXPECT_EQ(cmd::configToEnvVar("a-b-c"), "VY_A_B_C");
}

class SettingsMirror : public CmdTest {};

TEST_F(SettingsMirror, SetAndUnsetWriteTheFileAndTheEnvironment) {
  // Taken by reference, so that the changes are made to the context's own settings and not to a
  // copy.
  auto& config = context_->PluginConfig();
  // One call must update both the file and the environment; the two checks after it catch either
  // being left behind.
  EXPECT_TRUE(cmd::SetConfig(config, "TARGET_REGION", plugin::Value("eu-de")));
  EXPECT_EQ(env_.Lookup("VY_TARGET_REGION"), "eu-de");
  EXPECT_NE(SettingsFile().find("\"TARGET_REGION\": \"eu-de\""), std::string::npos)
      << SettingsFile();

  EXPECT_TRUE(cmd::UnsetConfig(config, "TARGET_REGION"));
  // The variable must be gone, not set to an empty string, which Lookup would report as a value.
  // The file is searched for the bare name, so a leftover entry with any value would be found.
  EXPECT_EQ(env_.Lookup("VY_TARGET_REGION"), std::nullopt);
  EXPECT_EQ(SettingsFile().find("TARGET_REGION"), std::string::npos) << SettingsFile();
}

}  // namespace
