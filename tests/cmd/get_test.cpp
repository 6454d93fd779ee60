// `vy get` against the local key service: the table with and without an expiration, the JSON
// record, the request, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

std::string KeyReply(const std::string& expiration) {
  return R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
         R"("resources":[{"id":"key-1","name":"payroll","description":"HR <data> & more",)"
         R"("type":"application/vnd.zor.kms.key+json","creationDate":"2020-03-04T15:02:07.8Z",)"
         R"("extractable":true)" +
         expiration + "}]}";
}

const std::string kGetUsage =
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
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

using GetTest = CmdTest;

TEST_F(GetTest, TableShowsTheKeyAndItsTimes) {
  server_.SetDefault(
      cmdtest::JSONReply(200, KeyReply(R"(,"expirationDate":"2030-01-01T00:00:00Z")")));
  auto r = Run({"vy", "get", "key-1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Grabbing info for key id: key-1...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Key ID   Key Name   Description        Creation Date                     "
            "Expiration Date   \n"
            "key-1    payroll    HR <data> & more   2020-03-04 15:02:07.8 +0000 UTC   "
            "2030-01-01 00:00:00 +0000 UTC   \n"
            "\n");
  EXPECT_EQ(r.err, "");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v2/keys/key-1");
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer test-access-token");
  EXPECT_EQ(requests[0].Header("ondrela-instance"), kInstanceID);
  EXPECT_EQ(requests[0].Header("accept"), "application/vnd.zor.collection+json");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(GetTest, KeyWithoutExpirationSaysSoInTheTableAndLeavesItOutOfJSON) {
  server_.SetDefault(cmdtest::JSONReply(200, KeyReply("")));
  auto r = Run({"vy", "get", "key-1", "-o", "table"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "SUCCESS\n"
            "\n"
            "Key ID   Key Name   Description        Creation Date                     "
            "Expiration Date   \n"
            "key-1    payroll    HR <data> & more   2020-03-04 15:02:07.8 +0000 UTC   "
            "Key does not expire   \n"
            "\n");

  r = Run({"vy", "get", "key-1", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\n"
            "\t\"id\": \"key-1\",\n"
            "\t\"name\": \"payroll\",\n"
            "\t\"description\": \"HR \\u003cdata\\u003e \\u0026 more\",\n"
            "\t\"type\": \"application/vnd.zor.kms.key+json\",\n"
            "\t\"creationDate\": \"2020-03-04T15:02:07.8Z\",\n"
            "\t\"extractable\": true\n"
            "}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(GetTest, WrongArgumentCountPrintsTheMessageAndUsage) {
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"vy", "get"}, {"vy", "get", "a", "b"}}) {
    SCOPED_TRACE(words.size());
    auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Incorrect usage. To get a key, provide KEY_ID as an argument.\n");
    EXPECT_EQ(r.err, kGetUsage);
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(context_->refreshCalls, 0);
}

TEST_F(GetTest, SetUpAndServiceFailures) {
  env_.Set("VY_INSTANCE_ID", "{d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e1}");
  auto r = Run({"vy", "get", "key-1"});
  EXPECT_EQ(r.status, 1);
  // A braced ID one digit short.
  EXPECT_TRUE(r.out.starts_with(
      "\nFAILED\n\nInstance ID: '{d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e1}' is not a valid uuid.\n"))
      << r.out;
  env_.Set("VY_INSTANCE_ID", kInstanceID);

  context_->refresh = [] { return veyra::Fail("token service said no"); };
  r = Run({"vy", "get", "key-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\nInternal Error, try again.\n\n");
  EXPECT_TRUE(server_.Requests().empty());
  context_->refresh = nullptr;

  server_.SetDefault(cmdtest::JSONReply(
      404, R"({"resources":[{"errorMsg":"Not Found: Key with id key-9 does not exist"}]})"));
  r = Run({"vy", "get", "key-9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Grabbing info for key id: key-9...\n"
            "\n"
            "FAILED\n"
            "\n"
            "Not Found: Key with id key-9 does not exist\n"
            "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
