// `vy delete`: deletes one key.
#pragma once

#include <string>

#include "cmd/output_format.h"
#include "framework/common/error.h"
#include "veyra-client/client.h"

namespace cmd {

/// Deletes the key `keyID` and prints the ID as typed, as a table or, for
/// OutputFormat::JSON, as JSON.
veyra::Result<> Delete(const std::string& keyID, OutputFormat format, vy::API& api);

}  // namespace cmd
