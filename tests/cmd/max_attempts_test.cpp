// VY_MAX_ATTEMPTS as the commands read it: a refused value ends every service command before
// the sign-in refresh and before any request; an accepted one reaches both the refresh and the
// client, and unset or empty is one attempt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "framework/common/system/seams.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

class MaxAttemptsTest : public CmdTest {
 protected:
  // The waits between attempts pass at once.
  MaxAttemptsTest() {
    sys::SetSleep([](std::chrono::nanoseconds, const std::atomic<bool>*) { return true; });
  }
  ~MaxAttemptsTest() override { sys::SetSleep(nullptr); }
};

TEST_F(MaxAttemptsTest, AValueOutsideOneToTenEndsEveryServiceCommandBeforeAnythingIsSent) {
  const std::vector<std::vector<std::string>> commands = {
      {"vy", "list"},
      {"vy", "get", "k1"},
      {"vy", "create", "k"},
      {"vy", "delete", "k1"},
      {"vy", "rotate", "k1"},
      {"vy", "wrap", "k1", "-p", "c2VjcmV0"},
      {"vy", "unwrap", "k1", "Y2lwaGVy"},
      {"vy", "policy", "get", "k1"},
      {"vy", "import-token", "create"},
      {"vy", "import-token", "get"},
  };
  for (const char* value : {"0", "11", "100", "three", "3x", "-2", "+3", " 3", "3 ", "0x3"}) {
    env_.Set("VY_MAX_ATTEMPTS", value);
    for (const auto& words : commands) {
      auto run = Run(words);
      EXPECT_EQ(run.status, 1) << value << " " << words[1];
      EXPECT_EQ(run.out, "FAILED\n\nVY_MAX_ATTEMPTS must be a whole number from 1 to 10.\n\n")
          << value << " " << words[1];
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_EQ(context_->refreshCalls, 0);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(MaxAttemptsTest, AnAcceptedValueReachesTheRefreshAndTheClient) {
  struct Case {
    std::optional<std::string> value;  // nothing: unset
    int attempts;
  };
  for (const Case& c : {Case{std::nullopt, 1}, Case{"", 1}, Case{"1", 1}, Case{"2", 2},
                        Case{"07", 7}, Case{"10", 10}}) {
    const std::string name = c.value ? "\"" + *c.value + "\"" : "unset";
    if (c.value) {
      env_.Set("VY_MAX_ATTEMPTS", *c.value);
    } else {
      env_.Unset("VY_MAX_ATTEMPTS");
    }
    // One throttled reply: a second attempt, when allowed, gets the list.
    server_.ClearRequests();
    server_.Enqueue(cmdtest::JSONReply(429, R"({"resources":[{"errorMsg":"Slow down"}]})"));
    server_.SetDefault(cmdtest::JSONReply(200, R"({"resources":[]})"));
    auto run = Run({"vy", "list"});
    EXPECT_EQ(context_->refreshAttempts, c.attempts) << name;
    if (c.attempts == 1) {
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.out, "Retrieving keys...\n\nFAILED\n\nSlow down\n\n") << name;
      EXPECT_EQ(server_.Requests().size(), 1u) << name;
    } else {
      EXPECT_EQ(run.status, 0) << name << run.out;
      EXPECT_EQ(server_.Requests().size(), 2u) << name;
    }
  }
}

}  // namespace
