// `vy list` against the local key service: the table with and without CRNs, and the JSON array
// (empty, and null when the reply has no list). Its request (one page of 200) and its failures
// are in the tables of request_shapes_test.cpp and failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

const std::string kTwoKeys =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":2},)"
    R"("resources":[{"id":"key-1","name":"first","extractable":false,"crn":"crn:v1:a"},)"
    R"({"id":"key-22","name":"second-key","extractable":true,"crn":"crn:v1:bb<>"}]})";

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

}  // namespace
