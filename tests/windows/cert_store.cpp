// A Windows program of the tests: puts a CA certificate (a PEM file) into one of the current
// user's system stores (ROOT unless named: CA, Disallowed, ...), or takes it out again.
// Usage: cert-store add|remove FILE [STORE [client-auth-only]]; with client-auth-only, the store
// keeps the certificate with the property that limits its use to client authentication.
// windows.h first: wincrypt.h needs its types.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "client-auth-only") != 0)) {
    std::fprintf(stderr, "usage: cert-store add|remove FILE [STORE [client-auth-only]]\n");
    return 2;
  }
  const std::string action = argv[1];
  const std::string name = argc >= 4 ? argv[3] : "ROOT";
  const std::wstring wide_name(name.begin(), name.end());
  const bool client_auth_only = argc == 5;
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!in || !::CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                                     CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "cert-store: no PEM certificate in %s\n", argv[2]);
    return 1;
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, wide_name.c_str());
  if (store == nullptr) {
    std::fprintf(stderr, "cert-store: the %s store does not open (%lu)\n", name.c_str(),
                 ::GetLastError());
    return 1;
  }
  bool done = false;
  if (action == "add") {
    PCCERT_CONTEXT added = nullptr;
    done = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, &added) != 0;
    if (done && client_auth_only) {
      char client_auth[] = szOID_PKIX_KP_CLIENT_AUTH;
      LPSTR usages[] = {client_auth};
      CERT_ENHKEY_USAGE usage{1, usages};
      done = ::CertSetEnhancedKeyUsage(added, &usage) != 0;
    }
    if (added != nullptr) ::CertFreeCertificateContext(added);
  } else if (action == "remove") {
    // Every copy with these bytes, looked for from the start again after each deletion (which
    // frees the context the walk stood on).
    done = true;
    for (bool found = true; found && done;) {
      found = false;
      for (PCCERT_CONTEXT cert = ::CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
           cert = ::CertEnumCertificatesInStore(store, cert)) {
        if (cert->cbCertEncoded == size &&
            std::memcmp(cert->pbCertEncoded, der.data(), size) == 0) {
          found = true;
          done = ::CertDeleteCertificateFromStore(::CertDuplicateCertificateContext(cert)) != 0;
          ::CertFreeCertificateContext(cert);
          break;
        }
      }
    }
  }
  if (!done) std::fprintf(stderr, "cert-store: %s failed (%lu)\n", argv[1], ::GetLastError());
  ::CertCloseStore(store, 0);
  return done ? 0 : 1;
}
