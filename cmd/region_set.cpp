/*
 * Records which region's endpoint the service commands use, by storing or erasing TARGET_REGION in
 * the plugin settings. RegionSet takes one of three paths: unset, a region named as argument, or a
 * number chosen from a printed menu. Changes go through SetConfig or UnsetConfig, which also
 * update the mirror variable in the environment, and GetEndpoint later reads the stored name. OK
 * is printed only after the settings change succeeded.
 */
#include "cmd/region_set.h"

#include <array>
#include <istream>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/commands.h"
#include "cmd/root.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

namespace {

// GetEndpoint reads the setting under this same name, so both have to change together.
constexpr const char* kTargetRegion = "TARGET_REGION";

// The menu text in RegionSet is written out separately and must match these pairs: answering 7 at
// "staging(us-south)" stores "staging". The names are stored without a LookupEndpoint check, so
// one without an endpoint would fail only later, in GetEndpoint.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMenu = {{
    {"1", "au-syd"},
    {"2", "jp-tok"},
    {"3", "eu-de"},
    {"4", "eu-gb"},
    {"5", "us-south"},
    {"6", "us-east"},
    {"7", "staging"},
}};

// One answer line: up to and including the first line feed, or to the end of input (a read
// error ends it too), without the line feed and a carriage return just before it.
std::string ReadAnswer(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int RegionSet(plugin::PluginContext& context, const std::string& region, bool unset) {
  std::ostream& out = terminal::Output();
  // Tested first, so --unset wins over a region given along with it, which is then not even
  // checked.
  if (unset) {
    // A settings file that could not be written is a failure, not an "OK".
    if (auto erased = UnsetConfig(context.PluginConfig(), kTargetRegion); !erased) {
      return ErrExit(kExitFailure, erased.error());
    }
    out << terminal::SuccessColor("OK") << "\n";
    return kExitOK;
  }
  if (!region.empty()) {
    // Refused before anything is stored, so the earlier target stays in place.
    if (LookupEndpoint(region) == nullptr) {
      return ErrExit(kExitFailure,
                     veyra::Error{"Invalid region provided as argument. Don't provide an "
                                  "argument to see possible selections."});
    }
    if (auto stored = SetConfig(context.PluginConfig(), kTargetRegion, region); !stored) {
      return ErrExit(kExitFailure, stored.error());
    }
    out << terminal::SuccessColor("OK") << "\n\n";
    return kExitOK;
  }

  out << "Select a Region:\n1. au-syd\n2. jp-tok\n3. eu-de\n4. eu-gb\n5. us-south\n"
         "6. us-east\n7. staging(us-south)\n";
  out << "Enter a number: \n";
  // Makes the prompt appear before the read blocks.
  out.flush();
  const std::string answer = ReadAnswer(sys::In());
  // The whole answer must match: "3" followed by CR LF is cut to "3" and stores eu-de, while " 3",
  // "03" or an empty line falls through to the message below.
  for (const auto& [number, name] : kMenu) {
    if (answer == number) {
      if (auto stored = SetConfig(context.PluginConfig(), kTargetRegion, std::string(name));
          !stored) {
        return ErrExit(kExitFailure, stored.error());
      }
      out << terminal::SuccessColor("OK") << "\n";
      return kExitOK;
    }
  }
  out << "Invalid Selection, Veyra is only available in the above regions.\n";
  return kExitFailure;
}

CommandPtr VyRegionSet(Context context) {
  auto unset = std::make_shared<bool>(false);
  auto command = std::make_unique<commandline::Command>();
  command->Use = "region-set ZOR_CLOUD_REGION";
  command->Short = "region-set";
  command->Long = "Target a different Veyra regional endpoint.";
  command->Example = "zorcloud vy region-set us-south";
  SetSubCommandTemplates(*command);
  command->PersistentFlags().BoolVarP(unset.get(), "unset", "u", false,
                                      "Unset the current targeted Veyra region.");
  command->Run = [context, unset](commandline::Command&,
                                  const std::vector<std::string>& args) -> int {
    if (args.size() > 1) {
      return IncorrectUsage(
          "Incorrect usage. To target an Zor Cloud region, provide ZOR_CLOUD_REGION as an "
          "argument.\n",
          VyRegionSet, context);
    }
    return RegionSet(*context.plugin, args.empty() ? std::string() : args.front(), *unset);
  };
  return command;
}

}  // namespace cmd
