// `vy delete` against the local key service: the minimal-return request, the ID as typed in
// both output forms whatever the service returned, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

const std::string kDeleteUsage =
    "NAME:\n"
    "  zorcloud vy delete - Delete a key. The key and its associated data are permanently "
    "deleted. This action cannot be undone.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy delete KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy delete $KEY_ID\n"
    "\n"
    "OPTIONS:\n"
    "  -o, --output string   Set the output to JSON.\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

class DeleteTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    testsupport::Reply noContent;
    noContent.status = 204;
    server_.SetDefault(noContent);
  }
};

TEST_F(DeleteTest, TableShowsTheIDAsTyped) {
  auto r = Run({"vy", "delete", "key-1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Deleting key: key-1, from instance: ") + kInstanceID +
                       "...\n"
                       "\n"
                       "SUCCESS\n"
                       "\n"
                       "Deleted Key   \n"
                       "key-1   \n"
                       "\n");
  EXPECT_EQ(r.err, "");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].path, "/api/v2/keys/key-1");
  EXPECT_EQ(requests[0].Header("Prefer"), "return=minimal");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer test-access-token");
  EXPECT_EQ(requests[0].Header("ondrela-instance"), kInstanceID);
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(DeleteTest, JSONNamesTheKeyAsTypedWhateverTheServiceReturned) {
  server_.SetDefault(cmdtest::JSONReply(
      200,
      R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
      R"("resources":[{"id":"other-id","name":"x"}]})"));
  auto r = Run({"vy", "delete", "-o", "json", "--", "-abc<&>"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n\t\"Deleted Key\": \"-abc\\u003c\\u0026\\u003e\"\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DeleteTest, Failures) {
  auto r = Run({"vy", "delete", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Incorrect usage. To delete a key, provide KEY_ID as an argument.\n");
  EXPECT_EQ(r.err, kDeleteUsage);
  EXPECT_TRUE(server_.Requests().empty());

  server_.SetDefault(cmdtest::JSONReply(
      409, R"({"resources":[{"errorMsg":"Conflict: Key is protecting registered resources"}]})"));
  r = Run({"vy", "delete", "key-1", "-o", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\nConflict: Key is protecting registered resources\n\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
