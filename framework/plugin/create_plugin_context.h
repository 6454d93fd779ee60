// How the plugin context is put together: over a session record and the plugin's directory.
// InitPluginContext uses these with the host's files; tests use them over their own.
#pragma once

#include <memory>
#include <string>

#include "framework/common/error.h"
#include "framework/ondrela/configuration/core_config/read_writer.h"
#include "framework/plugin/plugin_context.h"

namespace plugin {

/// The session record's error handler of a real run: writes "configuration error: " and the
/// cause to standard error and stops the invocation (veyra::ProcessExit with status 1).
void StopOnConfigError(const veyra::Error& error);

/// A context over `config` whose settings store is "config.json" in `pluginPath`; the sign-in
/// refresh locks the session at `sessionFile`, the host configuration file behind `config`.
/// Nothing is read from disk.
std::shared_ptr<PluginContext> createPluginContext(std::string pluginPath,
                                                   std::shared_ptr<core_config::ReadWriter> config,
                                                   std::string sessionFile);

}  // namespace plugin
