// `vy unwrap`: unwraps a wrapped data encryption key.
#pragma once

#include <string>

#include "cmd/output_format.h"
#include "framework/common/error.h"
#include "veyra-client/client.h"

namespace cmd {

/// Unwraps `ciphertext` (base64 as typed) under `rootKeyID` and prints the plaintext and the
/// rewrapped ciphertext as a table or, for OutputFormat::JSON, as JSON.
veyra::Result<> Unwrap(const std::string& rootKeyID, const std::string& aad,
                       const std::string& ciphertext, OutputFormat format, vy::API& api);

}  // namespace cmd
