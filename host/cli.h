// The command line of `zorcloud`, the least host that drives the veyra plugin: login, logout,
// plugin install and metadata, and the `vy` namespace handed to the plugin.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host {

/// The text of `zorcloud --help`.
extern const char* const kUsage;

/// Runs one host command (`args` without the program name) and returns the exit status:
/// 0 on success, 1 with a one-line message on `err` on failure, the plugin's own status for
/// `vy`. Confirmations go to `out`.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace host
