#include "framework/common/system/paths.h"
#include "framework/common/system/process.h"
#include "framework/common/system/seams.h"
#include "tests/support/fakes/fake_environment.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace {

TEST(System, FakeEnvironmentReplacesAndRestores) {
  sys::FakeEnvironment fake{{"VY_TEST_ONLY", "x"}};
  {
    sys::ScopedEnvironment scope(fake);
    EXPECT_EQ(sys::Getenv("VY_TEST_ONLY"), "x");
    // The fake replaces the real environment entirely; unknown names do not fall through to it.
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

namespace {

// In a child, so that the test process keeps its own settings: after the call no core file can
// be written, whatever the size limit was, and the process is not dumpable.
TEST(System, CoreDumpsCanBeTurnedOff) {
  pid_t child = ::fork();
  if (child == 0) {
    // Starts from the highest limit so that a zero afterwards is the call's doing. Raising it may
    // be refused without privilege, which does no harm here.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    // _exit leaves without running the parent's test cleanup in the child; the code 1, 2 or 3
    // names the failed step.
    if (!sys::DisableCoreDumps()) ::_exit(1);
    rlimit now{};
    if (::getrlimit(RLIMIT_CORE, &now) != 0 || now.rlim_cur != 0 || now.rlim_max != 0) ::_exit(2);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

TEST(System, HomeDirectoryIsHomeWhenSet) {
  sys::FakeEnvironment fake{{"HOME", "/somewhere"}};
  sys::ScopedEnvironment scope(fake);
  EXPECT_EQ(sys::HomeDirectory(), "/somewhere");
}

}  // namespace
