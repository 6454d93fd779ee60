// A test server's life tied to its parent's, on Linux.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "framework/common/system/parent.h"

namespace sys {

bool EndWithParent(long parent) {
  // Linux only (macOS has no parent-death signal; it would watch the parent with kqueue).
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return false;
  // Asked after the signal is set: a parent that ended before that left this process to
  // another one.
  return static_cast<long>(::getppid()) == parent;
}

}  // namespace sys
