// The emulator's cryptography on OpenSSL 3: AES-GCM for wrapped data keys and for opening
// the nonce of a secure import, RSA-OAEP (SHA-256, MGF1 SHA-256) for import tokens, HMAC for
// signing access tokens, and the random source.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace emulator {

/// `size` bytes from OpenSSL's cryptographic random source.
veyra::Result<std::string> RandomBytes(std::size_t size);

/// A random (version 4) UUID in its lower-case text form.
veyra::Result<std::string> NewUuid();

/// True when `text` is a UUID in the 8-4-4-4-12 hexadecimal form (either letter case).
bool IsUuid(std::string_view text);

/// AES-GCM (key of 16, 24 or 32 bytes, 12-byte IV): the ciphertext with the 16-byte tag appended.
veyra::Result<std::string> AesGcmSeal(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view plaintext);

/// Opens what AesGcmSeal made; fails when the tag does not verify.
veyra::Result<std::string> AesGcmOpen(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view sealed);

/// An RSA key pair as PEM: PKCS#8 private key and SubjectPublicKeyInfo public key.
struct RsaKeyPair {
  std::string private_pem;
  std::string public_pem;
};

/// A fresh 2048-bit RSA key pair.
veyra::Result<RsaKeyPair> GenerateRsaKeyPair();

/// The pair of an RSA private key given as PEM; fails for anything else or for fewer than 2048
/// bits.
veyra::Result<RsaKeyPair> RsaKeyPairFromPem(std::string_view private_pem);

/// RSAES-OAEP decryption with SHA-256 for OAEP and MGF1 and an empty label.
veyra::Result<std::string> RsaOaepDecrypt(std::string_view private_pem,
                                          std::string_view ciphertext);

/// HMAC-SHA256 of `data` under `key`.
std::string HmacSha256(std::string_view key, std::string_view data);

/// Compares two secrets in time independent of where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace emulator
