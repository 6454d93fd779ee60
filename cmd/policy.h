// `vy policy` with `get` and `set`: read and replace the rotation policy of a key.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/commands.h"
#include "cmd/output_format.h"
#include "framework/common/error.h"
#include "veyra-client/client.h"

namespace cmd {

/// `policy get`: shows the policy of a key.
CommandPtr VyGetPolicy(Context context);
/// `policy set`: replaces the rotation interval of a key.
CommandPtr VySetPolicy(Context context);

/// Reads the policy of `keyID` and prints it as a table or, for OutputFormat::JSON, as JSON.
veyra::Result<> KGetPolicy(const std::string& keyID, OutputFormat format, vy::API& api);
/// Sets the rotation interval of `keyID` to `interval` months and prints the policy returned.
veyra::Result<> KSetPolicy(const std::string& keyID, std::int32_t interval, OutputFormat format,
                           vy::API& api);

}  // namespace cmd
