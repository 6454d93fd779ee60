// The seam's operating-system side on POSIX systems (Linux; the calls are those macOS has too,
// except where a comment says otherwise).
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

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

bool IsTerminal(Stream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

// Terminals here read colour sequences themselves: there is no attribute console.
bool IsAttributeConsole(Stream) { return false; }
std::uint16_t ConsoleAttributes(Stream) { return 0; }
bool SetConsoleAttributes(Stream, std::uint16_t) { return false; }
bool WriteConsoleText(Stream, std::string_view) { return false; }
unsigned int ConsoleOutputCodePage() { return 0; }

std::istream& StandardIn() { return std::cin; }

std::optional<std::vector<std::string>> SystemStoreCertificates() { return std::nullopt; }

}  // namespace sys
