// The environment, the random source, the home directory and standard input on POSIX systems.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "framework/common/system/paths.h"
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
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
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

bool WindowsPaths() { return false; }

std::istream& StandardIn() { return std::cin; }

}  // namespace sys
