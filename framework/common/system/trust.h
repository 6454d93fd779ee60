// The operating system's own trust store, where it keeps one apart from files. The build picks
// the backend (VEYRA_TRUST_STORE in cmake/platform.cmake): "system" reads Windows' stores,
// "files" leaves trust to the certificate files and folders OpenSSL reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sys {

/// The certificates (DER) of the operating system's own trust stores, where it keeps them apart
/// from files; nothing where trust lives in files (POSIX). On Windows, what its own TLS client
/// trusts: anchors from the ROOT store (with the roots of the enterprise and of group policy),
/// the CA store's certificates as intermediates a chain may use but never end in, and the
/// Disallowed store's certificates, which no chain may hold. None of the first two is in
/// Disallowed or kept from server authentication by its extended key usage or the store's
/// properties.
struct SystemCertificates {
  std::vector<std::string> anchors;
  std::vector<std::string> intermediates;
  std::vector<std::string> disallowed;
};
std::optional<SystemCertificates> SystemStoreCertificates();

}  // namespace sys
