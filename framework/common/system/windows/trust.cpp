// The trust-store backend "system" (cmake/platform.cmake): what Windows' own TLS client trusts,
// from its certificate stores.
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/system/trust.h"

namespace sys {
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
