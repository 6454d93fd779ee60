// Inputs that several suites build the same way: a compressed reply that inflates far beyond
// any bound, and RSA public keys of chosen strength.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

/// `size` zero bytes, gzip-compressed (300 MB come to about 400 KB).
std::string GzipOfZeros(std::size_t size);

/// The PEM text of the public half of a new RSA key of `bits` with public exponent `exponent`.
std::string RsaPublicKeyPem(unsigned bits, unsigned long exponent);

}  // namespace testsupport
