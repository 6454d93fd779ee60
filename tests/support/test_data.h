// Inputs that several suites build the same way: a compressed reply that inflates far beyond
// any bound, RSA public keys of chosen strength, and the import tokens' key.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

/// `size` zero bytes, gzip-compressed (300 MB come to about 400 KB).
std::string GzipOfZeros(std::size_t size);

/// The PEM text of the public half of a new RSA key of `bits` with public exponent `exponent`.
std::string RsaPublicKeyPem(unsigned bits, unsigned long exponent);

/// The file of the RSA private key (PEM, 2048 bits) made once per build tree, which the tests'
/// emulators give every import token (`--import-token-key`).
std::string ImportTokenKeyFile();

}  // namespace testsupport
