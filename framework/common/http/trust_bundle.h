// A bundle of PEM certificates read so that a certificate is decoded only when a chain asks for
// its subject (see trust_bundle.cpp): SSL_CERT_FILE, or a system's only trust store.
#pragma once

#include <string>

struct x509_store_st;

namespace http::detail {

/// Adds to `store` a lookup by subject over the bundle at `path`, which it then reads as
/// verification asks; false when the file is to be read whole instead (anything but plain
/// certificate blocks, or a block whose subject cannot be found), and the store is unchanged.
bool AttachBundleBySubject(x509_store_st* store, const std::string& path);

}  // namespace http::detail
