// The operating system's own trust store, where it keeps one apart from files. The build picks
// the backend (VEYRA_TRUST_STORE in cmake/platform.cmake): "system" reads Windows' stores,
// "files" leaves trust to the certificate files and folders OpenSSL reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sys {

/// The certificates (DER) of the operating system's own trust stores, where it keeps them apart
/// from files (Windows: the ROOT and CA stores); nothing where trust lives in files (POSIX).
std::optional<std::vector<std::string>> SystemStoreCertificates();

}  // namespace sys
