// `vy unwrap`: unwraps a wrapped data encryption key.
#pragma once

#include <string>

#include "framework/common/error.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// Unwraps `ciphertext` (base64 as typed) under `rootKeyID` and prints the plaintext and the
/// rewrapped ciphertext as a table or, for output "json", as JSON.
veyra::Result<> Unwrap(plugin::PluginContext& context, const std::string& rootKeyID,
                       const std::string& aad, const std::string& ciphertext, vy::API& api,
                       const std::string& output);

}  // namespace cmd
