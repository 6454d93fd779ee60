// The two local encryption steps of a secure import, which prepare key material for the
// service (AES-GCM over the service's nonce, RSA-OAEP with SHA-256 over the key material under
// the service's transport key); OpenSSL does the cryptography.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace vy {

/// The nonce sealed under the key material, and the IV that sealed it.
struct SealedNonce {
  std::string EncryptedNonce;  ///< standard base64 of ciphertext and tag
  std::string IV;              ///< standard base64 of a generated IV, or the caller's IV as given
};

/// Seals the nonce with AES-GCM under the key material (all base64). An empty `iv` makes a
/// fresh random 12-byte IV; a given IV's own 12 bytes (not base64-decoded) are used as they are.
veyra::Result<SealedNonce> EncryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv);

/// Encrypts the key material (base64) with RSAES-OAEP/SHA-256 under the public key
/// (base64 of PEM holding a PKIX RSA key); the result is base64.
veyra::Result<std::string> EncryptKey(std::string_view key_material, std::string_view public_key);

/// For a process that runs one of the two steps and nothing else (the command of each step):
/// OpenSSL is set up without its legacy tables of every cipher and digest by name, which its
/// first fetch would otherwise read whole into the name map; the steps fetch by the names the
/// provider itself gives. Call it before the step and before any other use of OpenSSL. A
/// process that also verifies a TLS server must not call it: certificate checks look digests
/// up in those tables, and the choice holds for the whole process.
void KeepOpenSSLToOneStep();

/// The bytes of the first well-formed PEM block of `data` (its type label is not checked):
/// the DER that EncryptKey reads the transport key from.
std::optional<std::string> FirstPEMBlock(std::string_view data);

/// The steps behind EncryptNonce and EncryptKey.
veyra::Result<SealedNonce> encryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv);
veyra::Result<std::string> encryptKey(std::string_view key_material, std::string_view public_key);

}  // namespace vy
