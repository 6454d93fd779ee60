// The seam's protection side on Windows: owner-only security descriptors for the files and
// folders the program creates, the certificates of the system's own trust stores, and what
// happens to a crash.
// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
#include <sddl.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/system/platform.h"
#include "framework/common/system/windows_internal.h"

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

namespace {

// A system store of the current user, read only; the current user's logical stores include the
// machine's (ROOT: the user's own roots, the machine's and those of group policy).
HCERTSTORE openStore(DWORD location, const wchar_t* name) {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                         location | CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG,
                         name);
}

// Each X.509 certificate of a store.
template <typename Visit>
void eachCertificate(HCERTSTORE store, Visit visit) {
  if (store == nullptr) return;
  for (PCCERT_CONTEXT cert = ::CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = ::CertEnumCertificatesInStore(store, cert)) {
    if ((cert->dwCertEncodingType & X509_ASN_ENCODING) != 0) visit(cert);
  }
}

std::string derOf(PCCERT_CONTEXT cert) {
  return std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
}

// Whether one source of extended key usage (the certificate's extension, or the properties the
// store keeps for it) lets the certificate serve server authentication: no such usage given
// means every use.
bool usageAllowsServers(PCCERT_CONTEXT cert, DWORD source) {
  DWORD size = 0;
  if (!::CertGetEnhancedKeyUsage(cert, source, nullptr, &size)) {
    return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  }
  std::vector<unsigned char> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  ::SetLastError(ERROR_SUCCESS);
  if (!::CertGetEnhancedKeyUsage(cert, source, usage, &size)) return false;
  if (usage->cUsageIdentifier == 0) {
    return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  }
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_SERVER_AUTH) {
      return true;
    }
  }
  return false;
}

bool servesServers(PCCERT_CONTEXT cert) {
  return usageAllowsServers(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG) &&
         usageAllowsServers(cert, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG);
}

}  // namespace

std::optional<SystemCertificates> SystemStoreCertificates() {
  SystemCertificates found;
  std::set<std::string> disallowed;
  HCERTSTORE refused = openStore(CERT_SYSTEM_STORE_CURRENT_USER, L"Disallowed");
  eachCertificate(refused, [&](PCCERT_CONTEXT cert) { disallowed.insert(derOf(cert)); });
  if (refused != nullptr) ::CertCloseStore(refused, 0);
  found.disallowed.assign(disallowed.begin(), disallowed.end());

  const auto take = [&](std::vector<std::string>& into, DWORD location, const wchar_t* name) {
    HCERTSTORE store = openStore(location, name);
    eachCertificate(store, [&](PCCERT_CONTEXT cert) {
      std::string der = derOf(cert);
      if (disallowed.contains(der) || !servesServers(cert)) return;
      if (std::find(into.begin(), into.end(), der) == into.end()) into.push_back(std::move(der));
    });
    if (store != nullptr) ::CertCloseStore(store, 0);
  };
  // The anchors: ROOT, and the roots an enterprise or group policy adds beside it.
  for (DWORD location :
       {DWORD{CERT_SYSTEM_STORE_CURRENT_USER}, DWORD{CERT_SYSTEM_STORE_CURRENT_USER_GROUP_POLICY},
        DWORD{CERT_SYSTEM_STORE_LOCAL_MACHINE_GROUP_POLICY},
        DWORD{CERT_SYSTEM_STORE_LOCAL_MACHINE_ENTERPRISE}}) {
    take(found.anchors, location, L"ROOT");
  }
  // CA holds the intermediates some servers leave out of their chain. Any process of the user
  // can add to it without the confirmation ROOT asks for, so nothing in it is an anchor.
  take(found.intermediates, CERT_SYSTEM_STORE_CURRENT_USER, L"CA");
  return found;
}

}  // namespace sys
