// `vy delete` against the local key service: the ID as typed in both output forms whatever the
// service returned. Its request and its failures are in the tables of request_shapes_test.cpp
// and failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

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

}  // namespace
