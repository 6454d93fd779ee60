// The seam's operating-system side on POSIX systems (Linux; the calls are those macOS has too,
// except where a comment says otherwise).
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "framework/common/system/platform.h"

namespace sys {
namespace {

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> Lookup(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  bool Set(const std::string& name, const std::string& value) override {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
  }
  bool Unset(const std::string& name) override { return ::unsetenv(name.c_str()) == 0; }
};

}  // namespace

Environment& ProcessEnvironment() {
  static PosixEnvironment environment;
  return environment;
}

std::string SystemHomeDirectory() {
  // The file itself, not getpwuid: a program that carries its own C library must not load the
  // system's name-service modules, and a user that only a network directory knows has no home
  // here either way.
  std::ifstream in("/etc/passwd", std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return HomeInPasswd(text, ::getuid());
}

bool SystemRandomBytes(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool DisableCoreDumps() {
  const rlimit none{0, 0};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

bool EndWithParent(long parent) {
  // Linux only (macOS has no parent-death signal; it would watch the parent with kqueue).
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return false;
  // Asked after the signal is set: a parent that ended before that left this process to
  // another one.
  return static_cast<long>(::getppid()) == parent;
}

}  // namespace sys
