// Secure import: the import-token records of the service and the two local encryption steps
// that prepare key material for it (AES-GCM over the service's nonce, RSA-OAEP with SHA-256
// over the key material under the service's transport key).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"

namespace vy {

/// Body of an import-token creation; zero fields are left out.
struct ImportTokenCreateRequest {
  std::int32_t MaxAllowedRetrievals = 0;
  std::int32_t ExpiresInSeconds = 0;  ///< written as "expiration"
};

/// The service's reply to an import-token creation.
struct ImportTokenMetadata {
  std::string ID;
  std::optional<timefmt::Time> CreationDate;
  std::optional<timefmt::Time> ExpirationDate;
  std::int32_t MaxAllowedRetrievals = 0;
  std::int32_t RemainingRetrievals = 0;
};

/// The service's reply to an import-token retrieval: the transport key and the nonce.
struct ImportTokenKeyResponse {
  std::string ID;
  std::optional<timefmt::Time> CreationDate;
  std::optional<timefmt::Time> ExpirationDate;
  std::string Payload;  ///< standard base64 of a PEM-encoded public key
  std::string Nonce;    ///< standard base64 of the nonce bytes
};

/// The nonce sealed under the key material, and the IV that sealed it.
struct SealedNonce {
  std::string EncryptedNonce;  ///< standard base64 of ciphertext and tag
  std::string IV;              ///< standard base64 of a generated IV, or the caller's IV as given
};

gojson::Ordered ToJSON(const ImportTokenCreateRequest& request);
veyra::Result<gojson::Ordered> ToJSON(const ImportTokenMetadata& metadata);
veyra::Result<gojson::Ordered> ToJSON(const ImportTokenKeyResponse& response);

veyra::Result<> FromJSON(const gojson::Ordered& value, ImportTokenMetadata& metadata);
veyra::Result<> FromJSON(const gojson::Ordered& value, ImportTokenKeyResponse& response);

/// Seals the nonce with AES-GCM under the key material (all base64). An empty `iv` makes a
/// fresh random 12-byte IV; a given IV's own 12 bytes (not base64-decoded) are used as they are.
veyra::Result<SealedNonce> EncryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv);

/// Encrypts the key material (base64) with RSAES-OAEP/SHA-256 under the public key
/// (base64 of PEM holding a PKIX RSA key); the result is base64.
veyra::Result<std::string> EncryptKey(std::string_view key_material, std::string_view public_key);

/// The bytes of the first well-formed PEM block of `data` (its type label is not checked):
/// the DER that EncryptKey reads the transport key from.
std::optional<std::string> FirstPEMBlock(std::string_view data);

/// The steps behind EncryptNonce and EncryptKey.
veyra::Result<SealedNonce> encryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv);
veyra::Result<std::string> encryptKey(std::string_view key_material, std::string_view public_key);

}  // namespace vy
