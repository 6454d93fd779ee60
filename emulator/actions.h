// The key actions of envelope encryption on root keys: wrap (a given or a generated data key),
// unwrap (rewrapping under the newest key version when the root key was rotated since) and
// rotate (new generated material, or the given material of an imported key).
#pragma once

#include <httplib.h>

#include "emulator/context.h"

namespace emulator {

/// Registers POST /api/v2/keys/{id}?action=wrap|unwrap|rotate.
void RegisterActionRoutes(httplib::Server& server, Context& ctx);

}  // namespace emulator
