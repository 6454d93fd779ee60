/*
 * Separates the host's metadata query, answered without a context, from a normal invocation, where
 * the context is built, its locale installed and the plugin run, in that order. Both paths flush
 * the output stream before they return a status.
 */
#include "framework/plugin/start.h"

#include <memory>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/i18n/i18n.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/version.h"
#include "framework/plugin/plugin_context.h"
#include "framework/plugin/plugin_metadata.h"

namespace plugin {

int StartWithArgs(Plugin& plugin, const std::vector<std::string>& args) {
  // Both tests are needed: the words "vy SendMetadata" are two and go to Run.
  if (args.size() == 1 && args.front() == "SendMetadata") {
    PluginMetadata metadata = plugin.GetMetadata();
    // Set after GetMetadata, so this overwrites whatever version the plugin put there.
    metadata.SDKVersion = {ondrela::kVersionMajor, ondrela::kVersionMinor, ondrela::kVersionBuild};
    std::ostream& out = terminal::Output();
    out << gojson::Marshal(ToJSON(metadata));
    out.flush();
    out.clear();  // a failed write is ignored
    return 0;
  }

  try {
    std::shared_ptr<PluginContext> context = InitPluginContext(plugin.GetMetadata().Name);
    i18n::SetLocale(context->Locale());
    const int status = plugin.Run(context, args);
    terminal::Output().flush();
    return status;
  } catch (const veyra::ProcessExit& stop) {
    // Text written before the stop still has to reach the user.
    terminal::Output().flush();
    return stop.status;
  }
}

}  // namespace plugin
