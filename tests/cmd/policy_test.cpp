// `vy policy get` and `vy policy set` against the local key service: the outputs, the interval
// sent, and the policy group's own usage. Their requests and their failures are in the tables
// of request_shapes_test.cpp and failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// The reply's values are picked for what they show in the output. One time has a fraction of a
// second and the other has none, and the crn holds <, > and & so that JSON escaping is visible.
// The record has no key ID, so a Key ID cell must be filled from the command line.
const std::string kPolicyReply =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.policy+json","collectionTotal":1},)"
    R"("resources":[{"type":"application/vnd.zor.kms.policy+json","createdBy":"user-a",)"
    R"("creationDate":"2020-03-04T15:02:07.8Z","crn":"crn:v1:key<1>&","lastIpdateDate":)"
    R"("2020-03-05T10:00:00Z","updatedBy":"user-b","rotation":{"interval_month":3}}]})";

class PolicyTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    // This default answers whatever a test runs, and a test that needs another reply calls
    // SetDefault again before Run.
    server_.SetDefault(cmdtest::JSONReply(200, kPolicyReply));
  }
};

TEST_F(PolicyTest, GetPrintsProgressSuccessAndTheTable) {
  auto r = Run({"vy", "policy", "get", "key-1"});
  EXPECT_EQ(r.status, 0);
  // A column is as wide as its longest cell plus three spaces. The update time has 29 characters,
  // so "Last Update" is padded to 32; the creation time, with its ".8", has 31, which makes that
  // column 34. The last column is not padded to a width: each cell is just followed by three
  // spaces.
  EXPECT_EQ(r.out,
            "Retrieving policy details for key ID: key-1...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Key ID   Last Update                     Updated By   Creation Date                "
            "     Created By   Rotation Policy   \n"
            "key-1    2020-03-05 10:00:00 +0000 UTC   user-b       2020-03-04 15:02:07.8 +0000 "
            "UTC   user-a       3   \n"
            "\n");
  EXPECT_EQ(r.err, "");
  // One run refreshes the sign-in once.
  EXPECT_EQ(context_->refreshCalls, 1);
}

TEST_F(PolicyTest, GetAsJSONPrintsOnlyTheRecord) {
  auto r = Run({"vy", "policy", "get", "key-1", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\n"
            "\t\"type\": \"application/vnd.zor.kms.policy+json\",\n"
            "\t\"createdBy\": \"user-a\",\n"
            "\t\"creationDate\": \"2020-03-04T15:02:07.8Z\",\n"
            "\t\"crn\": \"crn:v1:key\\u003c1\\u003e\\u0026\",\n"
            "\t\"lastIpdateDate\": \"2020-03-05T10:00:00Z\",\n"
            "\t\"updatedBy\": \"user-b\",\n"
            "\t\"rotation\": {\n"
            "\t\t\"interval_month\": 3\n"
            "\t}\n"
            "}\n");
}

// An output value other than json falls back to the table, but giving the option still drops the
// progress line. Checking the very start of the output is what proves that.
TEST_F(PolicyTest, OtherOutputValueGivesTheTableWithoutProgress) {
  auto r = Run({"vy", "policy", "get", "key-1", "--output", "yaml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("SUCCESS\n\nKey ID")) << r.out;
}

TEST_F(PolicyTest, MissingTimesShowEmptyCells) {
  server_.SetDefault(
      cmdtest::JSONReply(200, R"({"resources":[{"rotation":{"interval_month":1}}]})"));
  auto r = Run({"vy", "policy", "get", "k", "-o", "table"});
  EXPECT_EQ(r.status, 0);
  // The sum is the blank run from "k" to the last column: "Key ID" takes 6 + 3 = 9 less the one
  // letter already printed, then 11 + 3, 10 + 3, 13 + 3 and 10 + 3 for the four empty cells. A
  // missing time or name must leave its cell blank, not show a zero date.
  EXPECT_EQ(r.out,
            "SUCCESS\n\n"
            "Key ID   Last Update   Updated By   Creation Date   Created By   "
            "Rotation Policy   \n"
            "k" +
                std::string(8 + 14 + 13 + 16 + 13, ' ') + "1   \n\n");
}

TEST_F(PolicyTest, SetPrintsProgressSuccessAndTheReturnedPolicy) {
  auto r = Run({"vy", "policy", "set", "key-1", "-p", "3", "--set-type", "rotation"});
  EXPECT_EQ(r.status, 0);
  // Set shows four columns where get shows six: both creation columns are left out. The update
  // time and "user-b" can only come from the reply, as the command line holds neither.
  EXPECT_EQ(r.out,
            "Setting a rotation interval for key ID: key-1...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Key ID   Last Update                     Updated By   Interval   \n"
            "key-1    2020-03-05 10:00:00 +0000 UTC   user-b       3   \n"
            "\n");
}

TEST_F(PolicyTest, SetSendsZeroNegativeAndOtherSpellingsUnchanged) {
  struct Case {
    std::vector<std::string> words;
    std::string interval;
  };
  // The command does no range check of its own, so 0 and -1 reach the service. "-1" after -p is
  // read as its value and not as an option, 0x10 is read as hexadecimal and sent as 16, and -p3
  // works joined and ahead of the key. The --set-type value may be any of these words, even empty.
  const std::vector<Case> cases = {
      {{"vy", "policy", "set", "k", "-p", "0", "--set-type", "x"}, "0"},
      {{"vy", "policy", "set", "k", "-p", "-1", "--set-type", "x"}, "-1"},
      {{"vy", "policy", "set", "k", "--policy=0x10", "--set-type="}, "16"},
      {{"vy", "policy", "set", "-p3", "--set-type", "anything", "k"}, "3"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.words);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The closing brace is part of the searched text, so an expected 3 would not match a body that
    // holds 30.
    EXPECT_NE(server_.LastRequest().body.find("\"interval_month\":" + c.interval + "}"),
              std::string::npos)
        << server_.LastRequest().body;
  }
}

TEST_F(PolicyTest, SetAsJSON) {
  auto r = Run({"vy", "policy", "set", "key-1", "-p", "3", "--set-type", "rotation", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  // Only the two ends are compared; the record in full is checked by the JSON test of get.
  EXPECT_TRUE(r.out.starts_with("{\n\t\"type\": ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\t\"rotation\": {\n\t\t\"interval_month\": 3\n\t}\n}\n")) << r.out;
}

// A single unknown word after the group is quietly accepted with status 0, unlike an unknown word
// directly after vy, which fails with suggestions.
TEST_F(PolicyTest, PolicyGroupWithOneWordDoesNothing) {
  auto r = Run({"vy", "policy", "lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(PolicyTest, PolicyGroupWithOtherCountsPrintsItsFreshUsage) {
  const std::string usage =
      "NAME:\n"
      "  zorcloud vy policy - Manage policies that are associated with a key.\n"
      "\n"
      "USAGE:\n"
      "  zorcloud vy policy KEY_ID [command options]\n"
      "\n"
      "EXAMPLE:\n"
      "  zorcloud vy policy get/set $KEY_ID\n"
      "\n"
      "Available Commands:\n"
      "  get         get policy list\n"
      "  set         set policy\n"
      "\n"
      "GLOBAL OPTIONS:\n"
      "  -i, --instance-id string   Target a Veyra service instance. You can use this flag "
      "instead of an environment variable.\n"
      "\n"
      "Use \"policy [command] --help\" for more information about a command.\n"
      "\n";
  // No word and two words are refused alike. The message goes to standard output and the usage to
  // standard error, so the two are compared apart.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"vy", "policy"}, {"vy", "policy", "a", "b"}}) {
    auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Incorrect usage. To get/set a policy for a key, use get/set subcommands.\n");
    EXPECT_EQ(r.err, usage);
  }
}

}  // namespace
