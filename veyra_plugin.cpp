/*
 * Connects the command tree to the host CLI. The metadata registers one command, "vy", with a
 * fixed help text, and Run receives the words typed by the user, checks the login, and hands what
 * follows "vy" to the command tree. The context given to Run is kept in the object, and the login
 * check depends on it.
 */
#include "veyra_plugin.h"

#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "veyra_version.h"

namespace veyra {

namespace {

// The host shows this text for `zorcloud vy`; it is fixed, not derived from the command tree.
constexpr const char* kUsage =
    "zorcloud vy command [arguments...] [command options]\n"
    "\n"
    "COMMANDS:\n"
    "  create       Create a key or import your own key.\n"
    "  delete       Delete a key. The key and its associated data are permanently deleted. This "
    "action cannot be undone.\n"
    "  get          Get a key. The key and its associated data will be displayed.\n"
    "  list         List the keys that are available in your service instance.\n"
    "  policy       Manage policies that are associated with a key.\n"
    "  region-set   Target a different Veyra regional endpoint.\n"
    "  rotate       Rotate a root key.\n"
    "  unwrap       Unwrap a data encryption key.\n"
    "  wrap         Wrap a data encryption key.\n"
    "\n"
    "Use \"zorcloud vy [command] --help\" for more information about a command.\n"
    "\n"
    "OPTIONS:\n"
    "  -h, --help                 Show help for vy\n"
    "  -i, --instance-id string   Target a service instance for the Zor Veyra plug-in. You can "
    "use this flag instead of an environment variable.\n"
    "\n"
    "ENVIRONMENT VARIABLES:\n"
    "  VY_INSTANCE_ID=vy_instance_id      The Veyra instance ID to target for operations.";

}  // namespace

void VeyraPlugin::Prepare() { cmd::Endpoints(); }

plugin::PluginMetadata VeyraPlugin::GetMetadata() {
  plugin::PluginMetadata metadata;
  metadata.Name = "veyra";
  metadata.Version = {VEYRA_VERSION_MAJOR, VEYRA_VERSION_MINOR, VEYRA_VERSION_PATCH};
  metadata.MinCliVersion = {0, 0, 0};
  plugin::Command vy;
  vy.Name = "vy";
  vy.Description = "Plug-in for the Zor Veyra service";
  vy.Usage = kUsage;
  // Only "vy" is registered with the host; subcommands such as wrap are found by the command tree
  // in Run.
  metadata.Commands = std::vector<plugin::Command>{vy};
  return metadata;
}

int VeyraPlugin::Run(std::shared_ptr<plugin::PluginContext> ctx,
                     const std::vector<std::string>& args) {
  // Has to come first, because CheckLoggedIn reads the stored context.
  context = std::move(ctx);
  if (auto loggedIn = CheckLoggedIn(); !loggedIn) {
    std::ostream& out = terminal::Output();
    out << loggedIn.error().message << "\n";
    out.flush();
    return 1;
  }
  // Words that do not begin with "vy" end with code 0 and no output, but only after the login
  // check has passed.
  if (args.empty() || args.front() != "vy") return 0;
  // The parser sees the words after "vy", which stands where a program name would.
  auto root = cmd::VyRoot(context);
  // For "vy wrap id" the tree gets "wrap id". Skipping one element is valid because empty
  // arguments have already returned above. The tree's result becomes the exit code.
  return root->Execute(std::vector<std::string>(args.begin() + 1, args.end()));
}

// Success always holds true; not being logged in is reported as an error whose message Run prints,
// so callers test the result and not the bool.
Result<bool> VeyraPlugin::CheckLoggedIn() {
  if (context->IsLoggedIn()) return true;
  const std::string login = terminal::CommandColor(fmt::format("{} login", context->CLIName()));
  return Fail(fmt::format("Not logged in to the Zor Cloud CLI. Use '{}' to log in.", login));
}

}  // namespace veyra
