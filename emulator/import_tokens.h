// The instance's import token for secure import: an RSA transport key pair and a nonce with
// a lifetime and a budget of retrievals.
#pragma once

#include <httplib.h>

#include "emulator/context.h"

namespace emulator {

/// Registers POST and GET /api/v2/import_token.
void RegisterImportTokenRoutes(httplib::Server& server, Context& ctx);

}  // namespace emulator
