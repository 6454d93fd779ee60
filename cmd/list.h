// `vy list`: shows the first page of the instance's keys.
#pragma once

#include <string>

#include "cmd/output_format.h"
#include "framework/common/error.h"
#include "veyra-client/client.h"

namespace cmd {

/// Lists up to 200 keys and prints them as a table (with their CRNs when `crn`) or, for
/// OutputFormat::JSON, as a JSON array.
veyra::Result<> List(vy::API& api, OutputFormat format, bool crn);

}  // namespace cmd
