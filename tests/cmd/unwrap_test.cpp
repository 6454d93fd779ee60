// `vy unwrap` against the local key service: the plaintext and rewrapped ciphertext in both
// forms, and an empty ciphertext. Its request and its failures (the argument and base64 checks
// among them) are in the tables of request_shapes_test.cpp and failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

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

}  // namespace
