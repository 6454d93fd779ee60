// The seam's protection side on Windows: owner-only security descriptors for the files and
// folders the program creates, and what happens to a crash.
// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
#include <sddl.h>
#include <wincrypt.h>
// clang-format on

#include <csignal>
#include <cstdlib>
#include <exception>
#include <vector>

#include "framework/common/system/windows/internal.h"

namespace sys {
namespace windows {
namespace {

// The current user's SID in text form, empty when it cannot be read.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring out;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      out = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return out;
}

// Owner the user; a protected DACL (P: nothing inherited from the parent) granting full access
// to the user and to the system, each inherited by what a folder holds (OI, CI).
std::wstring ownerOnlySddl() {
  const std::wstring user = currentUserSid();
  if (user.empty()) return {};
  return L"O:" + user + L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)";
}

}  // namespace

OwnerOnly::OwnerOnly() {
  const std::wstring sddl = ownerOnlySddl();
  if (sddl.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnerOnly::~OwnerOnly() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

bool RestrictToOwner(const std::wstring& path) {
  OwnerOnly owner_only;
  SECURITY_ATTRIBUTES* attributes = owner_only.Attributes();
  if (attributes == nullptr) return false;
  // The DACL alone: the owner stays as it is (changing it needs a privilege).
  return ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION,
                            attributes->lpSecurityDescriptor) != 0;
}

namespace {

LONG WINAPI endAtOnce(EXCEPTION_POINTERS* exception) {
  ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() and std::terminate (an exception nobody caught, a noexcept broken) end the same way
// as a crash, with the status Windows gives a program that stopped itself for a fatal error.
[[noreturn]] void abortAtOnce() {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_FATAL_APP_EXIT));
  for (;;) {
  }
}

void onAbortSignal(int) { abortAtOnce(); }

}  // namespace

void KeepCrashesOutOfReports() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(endAtOnce);
  // The C library's abort() (MSVCRT's: it has no _set_abort_behavior, which the later runtimes
  // use to turn their fault report off) prints its line and raises SIGABRT, whose handler ends
  // here instead of its _exit(3); the C++ library's terminate handler would print the
  // exception's text (which may hold anything) and abort.
  (void)std::signal(SIGABRT, onAbortSignal);
  (void)std::set_terminate(abortAtOnce);
}

}  // namespace windows

}  // namespace sys
