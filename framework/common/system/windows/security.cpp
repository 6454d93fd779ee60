// The seam's protection side on Windows: owner-only security descriptors for the files and
// folders the program creates, and what happens to a crash.
// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
#include <sddl.h>
#include <wincrypt.h>
// clang-format on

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

}  // namespace

void KeepCrashesOutOfReports() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(endAtOnce);
}

}  // namespace windows

}  // namespace sys
