// `vy get` against the local key service: the table with and without an expiration, and the
// JSON record. Its request and its failures are in the tables of request_shapes_test.cpp and
// failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// Compares the exact text `vy get` prints for one key record. Each test makes the reply built here
// the server's default, runs the command and checks the whole output, so column padding and
// trailing blanks count. The argument is spliced in behind the record's last field: it must be
// empty or bring its own leading comma, or the JSON no longer parses.
std::string KeyReply(const std::string& expiration) {
  return R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
         R"("resources":[{"id":"key-1","name":"payroll","description":"HR <data> & more",)"
         R"("type":"application/vnd.zor.kms.key+json","creationDate":"2020-03-04T15:02:07.8Z",)"
         R"("extractable":true)" +
         expiration + "}]}";
}

using GetTest = CmdTest;

TEST_F(GetTest, TableShowsTheKeyAndItsTimes) {
  server_.SetDefault(
      cmdtest::JSONReply(200, KeyReply(R"(,"expirationDate":"2030-01-01T00:00:00Z")")));
  auto r = Run({"vy", "get", "key-1"});
  EXPECT_EQ(r.status, 0);
  // A cell is padded to the widest entry of its column plus three blanks: key-1 gets four to line
  // up with Key ID and its three. The last column gets just the three.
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
}

TEST_F(GetTest, KeyWithoutExpirationSaysSoInTheTableAndLeavesItOutOfJSON) {
  server_.SetDefault(cmdtest::JSONReply(200, KeyReply("")));
  // Naming the format drops the "Grabbing info" line that the run without -o prints first.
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

}  // namespace
