// The environment, the random source and the home directory on Windows.
#include <windows.h>
// After windows.h.
#include <bcrypt.h>

#include <cstdlib>
#include <string>

#include "framework/common/system/paths.h"
#include "framework/common/system/platform.h"
#include "framework/common/system/windows/internal.h"

namespace sys {

using windows::Narrow;
using windows::Wide;

namespace {

class WindowsEnvironment : public Environment {
 public:
  std::optional<std::string> Lookup(const std::string& name) const override {
    const std::wstring wide = Wide(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(size, L'\0');
    size = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(size);
    return Narrow(value);
  }
  bool Set(const std::string& name, const std::string& value) override {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    const std::wstring wide = Wide(name);
    // The C library keeps a copy of its own, which OpenSSL reads: both are changed (the C
    // library's cannot hold an empty value, so an empty one removes the variable there).
    (void)::_wputenv_s(wide.c_str(), Wide(value).c_str());
    return ::SetEnvironmentVariableW(wide.c_str(), Wide(value).c_str()) != 0;
  }
  bool Unset(const std::string& name) override {
    const std::wstring wide = Wide(name);
    (void)::_wputenv_s(wide.c_str(), L"");
    return ::SetEnvironmentVariableW(wide.c_str(), nullptr) != 0 ||
           ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  }
};

}  // namespace

Environment& ProcessEnvironment() {
  static WindowsEnvironment environment;
  return environment;
}

bool SystemRandomBytes(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return false;
    }
    out += chunk;
    size -= chunk;
  }
  return true;
}

std::string SystemHomeDirectory() {
  return WindowsHomeRule(Getenv("HOMEDRIVE"), Getenv("HOMEPATH"), Getenv("USERPROFILE"));
}

bool WindowsPaths() { return true; }

}  // namespace sys
