// The trust-store backend "files" (cmake/platform.cmake): trust lives in the certificate files
// and folders OpenSSL reads; no store of the system's own.
#include "framework/common/system/trust.h"

namespace sys {

std::optional<SystemCertificates> SystemStoreCertificates() { return std::nullopt; }


}  // namespace sys
