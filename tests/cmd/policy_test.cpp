// `vy policy get` and `vy policy set` against the local key service: the outputs, the request
// that reached the service, and every failure with its exact output and status.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;
using cmdtest::kGlobalOptions;

const std::string kPolicyReply =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.policy+json","collectionTotal":1},)"
    R"("resources":[{"type":"application/vnd.zor.kms.policy+json","createdBy":"user-a",)"
    R"("creationDate":"2020-03-04T15:02:07.8Z","crn":"crn:v1:key<1>&","lastIpdateDate":)"
    R"("2020-03-05T10:00:00Z","updatedBy":"user-b","rotation":{"interval_month":3}}]})";

class PolicyTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    server_.SetDefault(cmdtest::JSONReply(200, kPolicyReply));
  }
  // Back to a session that reaches the service.
  void Reset() {
    env_.Set("VY_PRIVATE_ADDR", ServiceURL());
    env_.Set("VY_INSTANCE_ID", kInstanceID);
    context_->region = {"us-south", "us-south"};
    context_->refresh = nullptr;
  }
};

TEST_F(PolicyTest, GetPrintsProgressSuccessAndTheTable) {
  auto r = Run({"vy", "policy", "get", "key-1"});
  EXPECT_EQ(r.status, 0);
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

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v2/keys/key-1/policies");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer test-access-token");
  EXPECT_EQ(requests[0].Header("ondrela-instance"), kInstanceID);
  EXPECT_EQ(requests[0].body, "");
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
  EXPECT_EQ(r.out,
            "SUCCESS\n\n"
            "Key ID   Last Update   Updated By   Creation Date   Created By   "
            "Rotation Policy   \n"
            "k" +
                std::string(8 + 14 + 13 + 16 + 13, ' ') + "1   \n\n");
}

TEST_F(PolicyTest, SetSendsTheIntervalAndPrintsTheReturnedPolicy) {
  auto r = Run({"vy", "policy", "set", "key-1", "-p", "3", "--set-type", "rotation"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Setting a rotation interval for key ID: key-1...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Key ID   Last Update                     Updated By   Interval   \n"
            "key-1    2020-03-05 10:00:00 +0000 UTC   user-b       3   \n"
            "\n");
  auto request = server_.LastRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.path, "/api/v2/keys/key-1/policies");
  EXPECT_EQ(request.Header("Prefer"), "return=minimal");
  EXPECT_EQ(request.body,
            R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json",)"
            R"("collectionTotal":1},"resources":[{"type":"application/vnd.zor.kms.policy+json",)"
            R"("rotation":{"interval_month":3}}]})");
}

TEST_F(PolicyTest, SetSendsZeroNegativeAndOtherSpellingsUnchanged) {
  struct Case {
    std::vector<std::string> words;
    std::string interval;
  };
  const std::vector<Case> cases = {
      {{"vy", "policy", "set", "k", "-p", "0", "--set-type", "x"}, "0"},
      {{"vy", "policy", "set", "k", "-p", "-1", "--set-type", "x"}, "-1"},
      {{"vy", "policy", "set", "k", "--policy=0x10", "--set-type="}, "16"},
      {{"vy", "policy", "set", "-p3", "--set-type", "anything", "k"}, "3"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.words);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(server_.LastRequest().body.find("\"interval_month\":" + c.interval + "}"),
              std::string::npos)
        << server_.LastRequest().body;
  }
}

TEST_F(PolicyTest, SetAsJSON) {
  auto r = Run({"vy", "policy", "set", "key-1", "-p", "3", "--set-type", "rotation", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("{\n\t\"type\": ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\t\"rotation\": {\n\t\t\"interval_month\": 3\n\t}\n}\n")) << r.out;
}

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
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"vy", "policy"}, {"vy", "policy", "a", "b"}}) {
    auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Incorrect usage. To get/set a policy for a key, use get/set subcommands.\n");
    EXPECT_EQ(r.err, usage);
  }
}

TEST_F(PolicyTest, WrongArgumentCountsPrintTheMessageAndAFreshUsage) {
  auto get = Run({"vy", "policy", "get"});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.out,
            "Incorrect usage. To get a list of policies, provide KEY_ID as an argument.\n");
  EXPECT_EQ(get.err,
            "NAME:\n"
            "  zorcloud vy get policy list - Retrieve a list of policies that are associated with "
            "a specified key.\n"
            "\n"
            "USAGE:\n"
            "  zorcloud vy get KEY_ID [command options]\n"
            "\n"
            "EXAMPLE:\n"
            "  zorcloud vy policy get $KEY_ID\n"
            "\n"
            "OPTIONS:\n"
            "  -o, --output string   Set the output to JSON.\n"
            "\n" +
                kGlobalOptions);

  auto set = Run({"vy", "policy", "set", "a", "b", "-p", "2", "--set-type", "rotation"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.out, "Incorrect usage. To set a policy, provide KEY_ID as an argument.\n");
  EXPECT_EQ(set.err,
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
            "  -o, --output string     Set the output to JSON.\n"
            "  -p, --policy int        Specify the rotation time interval (in months) for a key. "
            "(default 1)\n"
            "      --set-type string   Specify the type of policy that you want to set. To set a "
            "rotation policy, use --set-type rotation\n"
            "\n" +
                kGlobalOptions);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(PolicyTest, SetUpFailures) {
  const std::string hint =
      "To retrieve your instance ID, run 'zorcloud resource service-instances' to get the name "
      "of your Veyra service instance.\n"
      "Then run 'zorcloud resource service-instance <instance_name> --id' to retrieve your "
      "instance ID.";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no endpoint for the region",
       [this] {
         env_.Unset("VY_PRIVATE_ADDR");
         context_->region = {"", "moon-1"};
       },
       "Veyra is not yet available in the region that you are logged in to.\n\n"},
      {"no instance ID", [this] { env_.Unset("VY_INSTANCE_ID"); },
       "\nFAILED\n\nYou must specify an instance ID by using an environment variable or the '-i, "
       "--instance-id' flag.\n\n" +
           hint + "\n\n"},
      {"invalid instance ID", [this] { env_.Set("VY_INSTANCE_ID", "abc"); },
       "\nFAILED\n\nInstance ID: 'abc' is not a valid uuid.\n\n" + hint + "\n\n"},
      {"token refresh failed",
       [this] {
         context_->refresh = [] { return veyra::Result<std::string>(veyra::Fail("expired")); };
       },
       "FAILED\n\nInternal Error, try again.\n\n"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"vy", "policy", "get", "k"},
             {"vy", "policy", "set", "k", "-p", "2", "--set-type", "r"}}) {
      Reset();
      c.arrange();
      auto r = Run(words);
      EXPECT_EQ(r.status, 1) << c.name << " " << words[2];
      EXPECT_EQ(r.out, c.out) << c.name << " " << words[2];
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_TRUE(server_.Requests().empty()) << c.name;
    }
  }
}

TEST_F(PolicyTest, ServiceErrorsFollowTheProgressLine) {
  server_.SetDefault(
      cmdtest::JSONReply(404, R"({"resources":[{"errorMsg":"Not Found: key does not exist"}]})"));
  auto get = Run({"vy", "policy", "get", "k"});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.out,
            "Retrieving policy details for key ID: k...\n\nFAILED\n\nNot Found: key does not "
            "exist\n\n");

  server_.SetDefault(
      cmdtest::JSONReply(400, R"({"resources":[{"errorMsg":"Bad Request: interval"}]})"));
  auto set = Run({"vy", "policy", "set", "k", "-p", "99", "--set-type", "r", "-o", "json"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.out, "FAILED\n\nBad Request: interval\n\n");
}

}  // namespace
