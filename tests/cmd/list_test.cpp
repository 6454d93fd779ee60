// `vy list` against the local key service: one page of 200, the table with and without CRNs,
// the JSON array (empty, and null when the reply has no list), and the failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

const std::string kTwoKeys =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":2},)"
    R"("resources":[{"id":"key-1","name":"first","extractable":false,"crn":"crn:v1:a"},)"
    R"({"id":"key-22","name":"second-key","extractable":true,"crn":"crn:v1:bb<>"}]})";

const std::string kListUsage =
    "NAME:\n"
    "  zorcloud vy list - List the keys that are available in your service instance.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy list [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy list\n"
    "\n"
    "OPTIONS:\n"
    "  -c, --crn             Used to designate that the output include the CRN\n"
    "  -o, --output string   Used to designate the output as JSON\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

using ListTest = CmdTest;

TEST_F(ListTest, TableListsTheFirstPageInReplyOrder) {
  server_.SetDefault(cmdtest::JSONReply(200, kTwoKeys));
  auto r = Run({"vy", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Retrieving keys...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Key ID   Key Name   \n"
            "key-1    first   \n"
            "key-22   second-key   \n"
            "\n");
  EXPECT_EQ(r.err, "");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v2/keys");
  EXPECT_EQ(requests[0].query, "limit=200&offset=0");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer test-access-token");
  EXPECT_EQ(requests[0].Header("ondrela-instance"), kInstanceID);
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(ListTest, CRNOptionAddsTheColumn) {
  server_.SetDefault(cmdtest::JSONReply(200, kTwoKeys));
  auto r = Run({"vy", "list", "--crn", "-o", "table"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "SUCCESS\n"
            "\n"
            "Key ID   Key Name     CRN   \n"
            "key-1    first        crn:v1:a   \n"
            "key-22   second-key   crn:v1:bb<>   \n"
            "\n");
}

TEST_F(ListTest, JSONPrintsTheKeyArray) {
  server_.SetDefault(cmdtest::JSONReply(200, kTwoKeys));
  auto r = Run({"vy", "list", "-o", "json", "-c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[\n"
            "\t{\n"
            "\t\t\"id\": \"key-1\",\n"
            "\t\t\"name\": \"first\",\n"
            "\t\t\"extractable\": false,\n"
            "\t\t\"crn\": \"crn:v1:a\"\n"
            "\t},\n"
            "\t{\n"
            "\t\t\"id\": \"key-22\",\n"
            "\t\t\"name\": \"second-key\",\n"
            "\t\t\"extractable\": true,\n"
            "\t\t\"crn\": \"crn:v1:bb\\u003c\\u003e\"\n"
            "\t}\n"
            "]\n");
}

TEST_F(ListTest, NoKeys) {
  const std::string empty =
      R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":0},)"
      R"("resources":[]})";
  server_.SetDefault(cmdtest::JSONReply(200, empty));
  auto r = Run({"vy", "list", "-o", "table"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "SUCCESS\n\nKey ID   Key Name   \n\n");

  r = Run({"vy", "list", "-o", "json"});
  EXPECT_EQ(r.out, "[]\n");

  // A reply without a resources member has no list at all.
  server_.SetDefault(cmdtest::JSONReply(
      200,
      R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":0}})"));
  r = Run({"vy", "list", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "null\n");
}

TEST_F(ListTest, Failures) {
  auto r = Run({"vy", "list", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Incorrect usage. No arguments are required to list keys.\n");
  EXPECT_EQ(r.err, kListUsage);

  env_.Unset("VY_PRIVATE_ADDR");
  context_->region = {"", ""};
  r = Run({"vy", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Veyra is not yet available in the region that you are logged in to.\n\n");
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(context_->refreshCalls, 0);

  env_.Set("VY_PRIVATE_ADDR", ServiceURL());
  server_.SetDefault(cmdtest::JSONReply(
      401, R"({"resources":[{"errorMsg":"Unauthorized: The user does not have access"}]})"));
  r = Run({"vy", "list", "-o", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\nUnauthorized: The user does not have access\n\n");
}

}  // namespace
