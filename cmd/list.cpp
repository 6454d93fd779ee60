/*
 * Shows the first 200 keys of a service instance as a table or a JSON array. The command's Run
 * checks its arguments, reads the output format and hands two callbacks to CallService, which
 * finds the endpoint and instance, builds the client, prints the progress line and then runs List.
 * Option values reach Run through a ListOptions object that the flags write into.
 */
#include "cmd/list.h"

#include <memory>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

namespace {

struct ListOptions {
  OutputOption output;
  bool crn = false;
};

}  // namespace

veyra::Result<> List(vy::API& api, OutputFormat format, bool crn) {
  // One page only: the first 200 keys.
  auto keys = api.GetKeys(vy::Context::Background(), 200, 0);
  if (!keys) return std::unexpected(keys.error());

  if (format == OutputFormat::JSON) return PrintRecordJSON(vy::ToJSON(keys->KeyList));
  std::vector<std::string> headers = {"Key ID", "Key Name"};
  // Header and row cells grow under the same condition, so that a row has as many cells as there
  // are headers. JSON output has returned above and ignores `crn`.
  if (crn) headers.push_back("CRN");
  std::vector<std::vector<std::string>> rows;
  // KeyList may be unset; the table then has headers and no rows.
  if (keys->KeyList) {
    for (const vy::Key& key : *keys->KeyList) {
      rows.push_back({key.ID, key.Name});
      if (crn) rows.back().push_back(key.CRN);
    }
  }
  PrintSuccessTable(std::move(headers), std::move(rows));
  return {};
}

CommandPtr VyList(Context context) {
  auto options = std::make_shared<ListOptions>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "list [command options]";
  command->Short = "list";
  command->Long = "List the keys that are available in your service instance.";
  command->Example = "zorcloud vy list";
  SetSubCommandTemplates(*command);
  options->output.Declare(command->PersistentFlags(), OutputUsage::DesignateAsJSON);
  command->PersistentFlags().BoolVarP(&options->crn, "crn", "c", false,
                                      "Used to designate that the output include the CRN");

  // The captured shared_ptr keeps the options alive after VyList returns, while parsing still
  // writes to them through the flags.
  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    if (!args.empty()) {
      return IncorrectUsage("Incorrect usage. No arguments are required to list keys.\n", VyList,
                            context);
    }
    const OutputFormat format = options->output.Format();
    return CallService(
        context,
        [&](const ServiceTarget&) {
          return ShowsProgress(format) ? std::string("Retrieving keys...\n\n") : std::string();
        },
        [&](vy::API& api) { return List(api, format, options->crn); });
  };
  return command;
}

}  // namespace cmd
