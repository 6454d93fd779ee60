// The process's start and protection on POSIX systems (Linux).
#include <sys/prctl.h>
#include <sys/resource.h>

#include "framework/common/system/process.h"

namespace sys {

bool DisableCoreDumps() {
  const rlimit none{0, 0};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  // Linux only; macOS has no such mark (its ptrace protection is PT_DENY_ATTACH).
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

std::vector<std::string> StartProcess(int argc, char** argv) {
  // The arguments are bytes already, and standard streams pass them unchanged.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace sys
