/*
 * Builds the `vy` command tree and changes plugin settings together with their environment
 * mirrors. VyRoot makes one Context and gives it to each sub-command, so that they share the
 * plugin context and the --instance-id value. SetConfig and UnsetConfig first change the stored
 * setting, then the variable named by configToEnvVar, and return the outcome of the first step.
 */
#include "cmd/root.h"

#include <cctype>
#include <utility>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/system/seams.h"

namespace cmd {

namespace {

// A setting's value as text: a text unchanged, anything else in its JSON form.
std::string ValueText(const plugin::Value& value) {
  // Marshal would put quotes round a text; this way us-south is mirrored as us-south.
  if (value.is_string()) return value.get<std::string>();
  return gojson::Marshal(value);
}

}  // namespace

CommandPtr VyRoot(std::shared_ptr<plugin::PluginContext> plugin) {
  const Context context(std::move(plugin));
  auto root = std::make_unique<commandline::Command>();
  root->Use = "vy command [arguments...] [command options]";
  root->Short = "Plug-in for the Zor Veyra service";
  root->Long = "Plug-in for the Zor Veyra service";
  root->Run = [](commandline::Command& command, const std::vector<std::string>& args) {
    if (args.empty()) command.Usage();
    return kExitOK;
  };
  root->SetUsageTemplate(kRootUsageTemplate);
  root->SetHelpTemplate(kHelpTemplate);

  root->AddCommand(VyCreate(context));
  root->AddCommand(VyDelete(context));
  root->AddCommand(VyGet(context));
  root->AddCommand(VyWrap(context));
  root->AddCommand(VyUnwrap(context));
  root->AddCommand(VyList(context));
  root->AddCommand(VyRotate(context));
  root->AddCommand(VyImportToken(context));
  root->AddCommand(VyRegionSet(context));
  root->AddCommand(VyPolicy(context));

  // The option can be bound after the sub-commands are built, since they read the shared string
  // only when they run.
  root->PersistentFlags().StringVarP(context.instanceOption.get(), "instance-id", "i", "",
                                     "Target a service instance for the Zor Veyra plug-in. You "
                                     "can use this flag instead of an environment variable.");
  return root;
}

std::string configToEnvVar(std::string_view name) {
  std::string variable = "VY_";
  for (char c : name) {
    // The cast is needed because toupper is undefined for a negative char. As an example,
    // "max-age" gives "VY_MAX_AGE".
    variable += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return variable;
}

veyra::Result<> SetConfig(plugin::PluginConfig& config, const std::string& name,
                          const plugin::Value& value) {
  auto stored = config.Set(name, value);
  sys::env().Set(configToEnvVar(name), ValueText(value));
  return stored;
}

veyra::Result<> UnsetConfig(plugin::PluginConfig& config, const std::string& name) {
  auto erased = config.Erase(name);
  // Runs even if erasing failed, so the variable can be gone while the file still holds the
  // setting.
  sys::env().Unset(configToEnvVar(name));
  return erased;
}

}  // namespace cmd
