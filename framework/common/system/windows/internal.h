// What the Windows files of the system seam share; only they include this header.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace sys::windows {

/// UTF-8 to UTF-16 and back (see utf16.cpp for what becomes of text that is neither).
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view text);

/// A security descriptor that lets in only the current user and the system, with inheritance
/// from the parent folder cut: what 0700 and 0600 give on POSIX systems.
class OwnerOnly {
 public:
  OwnerOnly();
  ~OwnerOnly();
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  /// For CreateFileW and CreateDirectoryW; nullptr when the descriptor could not be made.
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

/// Gives an existing file or folder the owner-only descriptor above; false when refused.
bool RestrictToOwner(const std::wstring& path);

/// What stands for core files on Windows is Windows Error Reporting, which may keep a dump of the
/// crashed process's memory (tokens, key material) in the user's profile. A crash ends the
/// process at once instead, before the reporting sees it, and no error dialog waits for a click.
void KeepCrashesOutOfReports();

/// Starts Winsock once, before the first call that needs it; false when it could not start.
bool StartWinsock();

}  // namespace sys::windows
