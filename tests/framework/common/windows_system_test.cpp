// The Windows side of the system seam where it has no POSIX counterpart to compare with: built
// for Windows alone (this folder's CMakeLists.txt) and run under wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "framework/common/system/process.h"

namespace {

// Every way a process can die ends at once, before Windows Error Reporting can keep a memory
// image (tokens, key material): a fault through the unhandled-exception filter with the fault's
// code; abort() and an exception nobody catches with STATUS_FATAL_APP_EXIT, not the C library's
// _exit(3), and without the C++ library's report of the exception (its text may hold anything).
TEST(WindowsCrashTest, EveryCrashEndsAtOnce) {
  const auto fatal_app_exit = ::testing::ExitedWithCode(static_cast<int>(STATUS_FATAL_APP_EXIT));
  EXPECT_EXIT(
      {
        sys::DisableCoreDumps();
        std::abort();
      },
      fatal_app_exit, "");
  EXPECT_EXIT(
      {
        sys::DisableCoreDumps();
        std::thread([] { throw std::runtime_error("a token"); }).join();
      },
      fatal_app_exit, "^$");
  EXPECT_EXIT(
      {
        sys::DisableCoreDumps();
        ::RaiseException(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), 0, 0, nullptr);
      },
      ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "^$");
}

}  // namespace
