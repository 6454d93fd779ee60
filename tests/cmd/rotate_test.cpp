// `vy rotate` against the local key service: the fixed output. Its requests (with and without
// new key material) and its failures are in the tables of request_shapes_test.cpp and
// failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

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
}

}  // namespace
