// `vy wrap` against the local key service: given and generated data keys, the AAD list that
// the option value becomes, its limits and both output forms. Its request and its other
// failures are in the tables of request_shapes_test.cpp and failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// `count` AAD texts of `size` bytes each, joined as the option takes them.
std::string AADOption(int count, std::size_t size) {
  std::string value;
  for (int i = 0; i < count; ++i) {
    if (i > 0) value += ", ";
    value += std::string(size, 'x');
  }
  return value;
}

class WrapTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    server_.SetDefault(
        cmdtest::JSONReply(200, R"({"plaintext":"R0VORVJBVEVE","ciphertext":"V1JBUFBFRA=="})"));
  }
};

TEST_F(WrapTest, GivenPlaintextIsWrappedAndTheCiphertextShown) {
  server_.SetDefault(cmdtest::JSONReply(200, R"({"ciphertext":"V1JBUFBFRA=="})"));
  auto r = Run({"vy", "wrap", "root-1", "-p", "Zm9yLWRvY3Mtb25seS0x", "-a", "AAD_1, AAD_2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Wrapping key...\n"
            "\n"
            "SUCCESS\n"
            "\n"
            "Ciphertext   \n"
            "V1JBUFBFRA==   \n"
            "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(WrapTest, WithoutPlaintextTheServiceGeneratesTheKeyAndOnlyTheCiphertextIsShown) {
  auto r = Run({"vy", "wrap", "root-1", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n\t\"Ciphertext\": \"V1JBUFBFRA==\"\n}\n");
  EXPECT_EQ(r.err, "");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // No -a still sends one empty AAD text.
  EXPECT_EQ(requests[0].body, R"({"aad":[""]})");
}

TEST_F(WrapTest, AADValueBecomesTheListSent) {
  struct Case {
    std::string value;
    std::string aad;
  };
  const std::vector<Case> cases = {
      {"x, y", R"(["x","y"])"},
      {"x,y", R"(["x,y"])"},
      {"a,  b", R"(["a"," b"])"},
      {" \t a, b\u00a0\n", R"(["a","b"])"},  // surrounding Unicode white space goes
      {"a, , b", R"(["a","","b"])"},
      {"a, ", R"(["a,"])"},  // trimming first leaves no separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    server_.ClearRequests();
    auto r = Run({"vy", "wrap", "root-1", "-p", "Zm9v", "-a", c.value, "-o", "table"});
    EXPECT_EQ(r.status, 0) << r.out;
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"plaintext":"Zm9v","aad":)" + c.aad + "}");
  }
}

TEST_F(WrapTest, AADLimits) {
  struct Case {
    int count;
    std::size_t size;
    std::string message;  // empty: accepted
  };
  const std::string tooMany = "Supplied AAD must be fewer than 126 strings separated by spaces.";
  const std::string tooLong = "Supplied AAD cannot be longer than 255 characters per string.";
  const std::vector<Case> cases = {
      {126, 1, ""}, {127, 1, tooMany}, {1, 255, ""}, {1, 256, tooLong}, {127, 256, tooMany},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
    server_.ClearRequests();
    context_->refreshCalls = 0;
    auto r = Run({"vy", "wrap", "root-1", "-a", AADOption(c.count, c.size)});
    EXPECT_EQ(context_->refreshCalls, 1);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(server_.Requests().size(), 1u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Wrapping key...\n\nFAILED\n\n" + c.message + "\n\n\n\n");
    EXPECT_TRUE(server_.Requests().empty());
  }
}

TEST_F(WrapTest, AADThatIsNotUTF8IsRefusedBeforeAnyRequest) {
  // Both would reach the service as "tenant\uFFFD" if sent.
  const std::vector<std::vector<std::string>> commands = {
      {"vy", "wrap", "root-1", "-p", "Zm9v", "-a", "tenant\xff"},
      {"vy", "unwrap", "root-1", "V1JB", "-a", "a, tenant\xc0"},
  };
  for (const auto& words : commands) {
    SCOPED_TRACE(words[1]);
    server_.ClearRequests();
    context_->refreshCalls = 0;
    auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\n\nSupplied AAD must be valid UTF-8 text.\n\n");
    EXPECT_EQ(context_->refreshCalls, 0);
    EXPECT_TRUE(server_.Requests().empty());
  }
}

}  // namespace
