// A Windows program of the tests: puts a CA certificate (a PEM file) into the current user's ROOT
// store, or takes it out again. Usage: cert-store add|remove FILE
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: cert-store add|remove FILE\n");
    return 2;
  }
  const std::string action = argv[1];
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
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (store == nullptr) {
    std::fprintf(stderr, "cert-store: the ROOT store does not open (%lu)\n", ::GetLastError());
    return 1;
  }
  bool done = false;
  if (action == "add") {
    done = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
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
