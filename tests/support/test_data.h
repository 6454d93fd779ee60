// Inputs that several suites build the same way: compressed replies that inflate far beyond
// any bound, RSA public keys of chosen strength, and the import tokens' key.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

/// `size` zero bytes, gzip-compressed: a small reply that inflates to any size.
std::string GzipOfZeros(std::size_t size);
/// `size` zero bytes in the zlib format, which HTTP calls "deflate".
std::string ZlibOfZeros(std::size_t size);

/// The PEM text of the public half of a new RSA key of `bits` with public exponent `exponent`.
std::string RsaPublicKeyPem(unsigned bits, unsigned long exponent);

/// The file of the RSA private key (PEM, 2048 bits) made once per build tree, which the tests'
/// emulators give every import token (`--import-token-key`).
std::string ImportTokenKeyFile();

}  // namespace testsupport
