// `vy rotate` against the local key service: the rotate action with and without new key
// material, the fixed output, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

const std::string kRotateUsage =
    "NAME:\n"
    "  zorcloud vy rotate - Rotate a root key\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy rotate ROOT_KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy rotate $KEY_ID -k Zm9yLWRvY3Mtb25seS0x\n"
    "\n"
    "OPTIONS:\n"
    "  -k, --key-material string   Import a base64 encoded key material. To rotate a root key "
    "that was generated in Veyra, omit this option.\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

class RotateTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    testsupport::Reply noContent;
    noContent.status = 204;
    server_.SetDefault(noContent);
  }
};

TEST_F(RotateTest, RotatesAndPrintsOnlySuccess) {
  auto r = Run({"vy", "rotate", "root-1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Rotating root key...\n\nSUCCESS\n\n");
  EXPECT_EQ(r.err, "");

  r = Run({"vy", "rotate", "root-1", "-k", "TkVXTUFURVJJQUw="});
  EXPECT_EQ(r.status, 0);

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v2/keys/root-1");
    EXPECT_EQ(request.query, "action=rotate");
    EXPECT_EQ(request.Header("Authorization"), "Bearer test-access-token");
    EXPECT_EQ(request.Header("ondrela-instance"), kInstanceID);
  }
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[1].body, R"({"payload":"TkVXTUFURVJJQUw="})");
}

TEST_F(RotateTest, Failures) {
  auto r = Run({"vy", "rotate", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Incorrect usage. To rotate a key, provide ROOT_KEY_ID as an argument.\n");
  EXPECT_EQ(r.err, kRotateUsage);

  r = Run({"vy", "rotate", "root-1", "-k", "Zm9vY"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Incorrect usage. Imported key material must be base64 encoded.\n");
  EXPECT_EQ(r.err, kRotateUsage);
  EXPECT_EQ(context_->refreshCalls, 0);

  context_->refresh = [] { return veyra::Fail("invalid_grant:The refresh token is expired"); };
  r = Run({"vy", "rotate", "root-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\ninvalid_grant:The refresh token is expired\n\n");
  EXPECT_TRUE(server_.Requests().empty());
  context_->refresh = nullptr;

  // The progress line stands even when the call then fails.
  server_.SetDefault(cmdtest::JSONReply(
      409, R"({"resources":[{"errorMsg":"Conflict: Key rotation is not allowed"}]})"));
  r = Run({"vy", "rotate", "root-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Rotating root key...\n\nFAILED\n\nConflict: Key rotation is not allowed\n\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
