// `vy get`: shows one key.
#pragma once

#include <string>

#include "cmd/output_format.h"
#include "framework/common/error.h"
#include "veyra-client/client.h"

namespace cmd {

/// Reads the key `keyID` and prints it as a table or, for OutputFormat::JSON, as JSON.
veyra::Result<> Get(const std::string& keyID, OutputFormat format, vy::API& api);

}  // namespace cmd
