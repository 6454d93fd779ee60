// `vy unwrap` against the local key service: the request, the plaintext and rewrapped
// ciphertext in both forms, the argument and base64 checks, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

const std::string kUnwrapUsage =
    "NAME:\n"
    "  zorcloud vy unwrap - Unwrap a data encryption key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy unwrap ROOT_KEY_ID CIPHERTEXT_FROM_WRAP [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy unwrap $ROOT_KEY_ID $CIPHERTEXT_FROM_WRAP -a \"AAD_1, AAD_2\"\n"
    "\n"
    "OPTIONS:\n"
    "  -a, --aad string      The additional authentication data (AAD) used to further secure "
    "the key. If you specify AAD on wrap, you must provide the same AAD on unwrap.\n"
    "  -o, --output string   Used to designate the output as JSON\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

class UnwrapTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    server_.SetDefault(
        cmdtest::JSONReply(200, R"({"plaintext":"UExBSU4=","ciphertext":"UkVXUkFQUEVE"})"));
  }
};

TEST_F(UnwrapTest, TableShowsPlaintextAndRewrappedCiphertext) {
  auto r = Run({"vy", "unwrap", "root-1", "V1JBUFBFRA==", "-a", "AAD_1, AAD_2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Unwrapping key...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Plaintext   Rewrapped Plaintext   \n"
            "UExBSU4=    UkVXUkFQUEVE   \n"
            "\n");
  EXPECT_EQ(r.err, "");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v2/keys/root-1");
  EXPECT_EQ(requests[0].query, "action=unwrap");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer test-access-token");
  EXPECT_EQ(requests[0].Header("ondrela-instance"), kInstanceID);
  EXPECT_EQ(requests[0].body, R"({"aad":["AAD_1","AAD_2"],"ciphertext":"V1JBUFBFRA=="})");
}

TEST_F(UnwrapTest, JSONPutsPlaintextFirstAndAnEmptyRewrapWhenNoneCame) {
  auto r = Run({"vy", "unwrap", "root-1", "V1JBUFBFRA==", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\n\t\"Plaintext\": \"UExBSU4=\",\n\t\"Rewrapped Plaintext\": \"UkVXUkFQUEVE\"\n}\n");

  server_.SetDefault(cmdtest::JSONReply(200, R"({"plaintext":"UExBSU4="})"));
  r = Run({"vy", "unwrap", "root-1", "V1JBUFBFRA==", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n\t\"Plaintext\": \"UExBSU4=\",\n\t\"Rewrapped Plaintext\": \"\"\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(UnwrapTest, EmptyCiphertextPassesTheCheckAndIsSent) {
  auto r = Run({"vy", "unwrap", "root-1", "", "-o", "table"});
  EXPECT_EQ(r.status, 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"aad":[""]})");
}

TEST_F(UnwrapTest, Failures) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"vy", "unwrap", "root-1"}, {"vy", "unwrap", "root-1", "V1JB", "extra"}}) {
    SCOPED_TRACE(words.size());
    auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Incorrect usage. To unwrap a key, provide ROOT_KEY_ID and CIPHERTEXT_FROM_WRAP as "
              "arguments.\n");
    EXPECT_EQ(r.err, kUnwrapUsage);
  }

  // No usage after the ciphertext message.
  auto r = Run({"vy", "unwrap", "root-1", "V1JBU"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Incorrect usage. Provided ciphertext must be base64 encoded.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(context_->refreshCalls, 0);

  // The refresh error's own text is shown.
  context_->refresh = [] { return veyra::Fail("invalid_grant:The refresh token is expired"); };
  r = Run({"vy", "unwrap", "root-1", "V1JB"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\ninvalid_grant:The refresh token is expired\n\n");
  context_->refresh = nullptr;

  r = Run({"vy", "unwrap", "root-1", "V1JB", "-a", std::string(256, 'a')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Unwrapping key...\n\nFAILED\n\n"
            "Supplied AAD cannot be longer than 255 characters per string.\n\n\n\n");
  EXPECT_TRUE(server_.Requests().empty());

  server_.SetDefault(cmdtest::JSONReply(
      400, R"({"resources":[{"errorMsg":"Bad Request: The ciphertext is invalid"}]})"));
  r = Run({"vy", "unwrap", "root-1", "V1JB", "-o", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\nBad Request: The ciphertext is invalid\n\n");
}

}  // namespace
