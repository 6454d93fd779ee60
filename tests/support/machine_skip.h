// Skipping a test for a reason of the machine it runs on. Off CI a reason that holds (not the
// superuser, a kernel without namespaces) skips the test and says why. On CI (CI set, as .ci/run
// is run), whose machines run as root on a normal kernel with every package installed, no such
// reason may hold: it fails the test, so that every machine gives the same verdict.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

/// Whether the suite runs on CI: CI is set, and not to "false" or "0".
inline bool OnCI() {
  const char* value = std::getenv("CI");
  if (value == nullptr) return false;
  const std::string_view ci(value);
  return !ci.empty() && ci != "false" && ci != "0";
}

}  // namespace testsupport

/// Skips the test with `reason`, or on CI fails it with that reason (see above).
#define VEYRA_SKIP_OFF_CI(reason)                                                        \
  do {                                                                                   \
    if (::testsupport::OnCI()) GTEST_FAIL() << "on CI this test must run: " << (reason); \
    GTEST_SKIP() << (reason);                                                            \
  } while (0)
