// Secure import: the import-token records of the service, read from and written to JSON. The
// local encryption steps that prepare key material for it are in import_token_crypto.h.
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

gojson::Ordered ToJSON(const ImportTokenCreateRequest& request);
veyra::Result<gojson::Ordered> ToJSON(const ImportTokenMetadata& metadata);
veyra::Result<gojson::Ordered> ToJSON(const ImportTokenKeyResponse& response);

veyra::Result<> FromJSON(const gojson::Ordered& value, ImportTokenMetadata& metadata);
veyra::Result<> FromJSON(const gojson::Ordered& value, ImportTokenKeyResponse& response);

}  // namespace vy
