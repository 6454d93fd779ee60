// The process entry of the plugin. The host starts it once per use, either with the single
// word "SendMetadata" or with the words the user typed after its own command.
#include <string>
#include <vector>

#include "framework/common/http/http.h"
#include "framework/common/system/process.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/plugin/start.h"
#include "veyra_plugin.h"

int main(int argc, char** argv) {
  // The words as UTF-8 and standard streams that pass bytes unchanged, on every system.
  const std::vector<std::string> args = sys::StartProcess(argc, argv);
#ifndef VEYRA_KEEP_CORE_DUMPS
  // Before anything is read: the session's tokens and any key material stay out of core files.
  sys::DisableCoreDumps();
#endif
  // Start-up values fixed before the entry runs (the environment table and the English
  // translation are static): the colour decision, then the plugin's own (the region table).
  // Both are cheap; the metadata query must stay fast and touch no file.
  terminal::InitColorSupport();
  veyra::VeyraPlugin plugin;
  plugin.Prepare();

  const int status = plugin::StartWithArgs(plugin, args);
  // A connection to the key service is opened while the sign-in refresh runs; when the command
  // ends without using it (the refresh failed), its thread may still be in the TLS library,
  // which the exit tears down.
  http::EndPreconnects();
  return status;
}
