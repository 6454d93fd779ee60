#include "framework/common/system.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

TEST(System, FakeEnvironmentReplacesAndRestores) {
  sys::FakeEnvironment fake{{"VY_TEST_ONLY", "x"}};
  {
    sys::ScopedEnvironment scope(fake);
    EXPECT_EQ(sys::Getenv("VY_TEST_ONLY"), "x");
    EXPECT_EQ(sys::Getenv("PATH"), "");
    EXPECT_TRUE(sys::env().Set("A", "1"));
    EXPECT_EQ(sys::Getenv("A"), "1");
  }
  EXPECT_EQ(sys::Getenv("VY_TEST_ONLY"), "");
}

TEST(System, SeamsForClockRandomAndInput) {
  auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(42));
  sys::SetClock([&] { return fixed; });
  EXPECT_EQ(sys::Now(), fixed);
  sys::SetClock(nullptr);
  EXPECT_NE(sys::Now(), fixed);

  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(sys::RandomBytes(a, sizeof a));
  ASSERT_TRUE(sys::RandomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));

  std::istringstream in("2\n");
  sys::SetIn(&in);
  std::string line;
  std::getline(sys::In(), line);
  EXPECT_EQ(line, "2");
  sys::SetIn(nullptr);
}

}  // namespace
