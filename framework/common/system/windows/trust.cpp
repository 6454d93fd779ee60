// The trust-store backend "system" (cmake/platform.cmake): Windows' own certificate stores.
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <string>
#include <vector>

#include "framework/common/system/trust.h"

namespace sys {

std::optional<std::vector<std::string>> SystemStoreCertificates() {
  std::vector<std::string> certificates;
  // ROOT holds the trusted roots; CA the intermediates some servers leave out of their chain.
  for (const wchar_t* name : {L"ROOT", L"CA"}) {
    HCERTSTORE store = ::CertOpenSystemStoreW(0, name);
    if (store == nullptr) continue;
    for (PCCERT_CONTEXT cert = ::CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = ::CertEnumCertificatesInStore(store, cert)) {
      if (cert->dwCertEncodingType & X509_ASN_ENCODING) {
        certificates.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded),
                                  cert->cbCertEncoded);
      }
    }
    ::CertCloseStore(store, 0);
  }
  return certificates;
}

}  // namespace sys
