#include "cmd/list.h"

#include <memory>

#include "cmd/commands.h"
#include "cmd/setup.h"
#include "cmd/templates.h"
#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/ui.h"

namespace cmd {

namespace {

struct ListOptions {
  std::string output;
  bool crn = false;
};

}  // namespace

veyra::Result<> List(plugin::PluginContext& /*context*/, vy::API& api, const std::string& output,
                     bool crn) {
  // One page only: the first 200 keys.
  auto keys = api.GetKeys(vy::Context::Background(), 200, 0);
  if (!keys) return std::unexpected(keys.error());

  std::ostream& out = terminal::Output();
  if (output == "json") {
    auto json = vy::ToJSON(keys->KeyList);
    if (!json) return std::unexpected(json.error());
    out << gojson::MarshalIndent(*json, "", "\t") << "\n";
    return {};
  }
  out << terminal::SuccessColor("SUCCESS") << "\n\n";
  std::vector<std::string> headers = {"Key ID", "Key Name"};
  if (crn) headers.push_back("CRN");
  auto table = terminal::NewStdUI()->Table(std::move(headers));
  if (keys->KeyList) {
    for (const vy::Key& key : *keys->KeyList) {
      if (crn) {
        table->Add(key.ID, key.Name, key.CRN);
      } else {
        table->Add(key.ID, key.Name);
      }
    }
  }
  table->Print();
  out << "\n";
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
  command->PersistentFlags().StringVarP(&options->output, "output", "o", "",
                                        "Used to designate the output as JSON");
  command->PersistentFlags().BoolVarP(&options->crn, "crn", "c", false,
                                      "Used to designate that the output include the CRN");

  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    if (!args.empty()) {
      out << "Incorrect usage. No arguments are required to list keys.\n";
      out.flush();
      VyList(context)->Usage();
      return 1;
    }
    auto endpoint = GetEndpoint(*context);
    if (!endpoint) {
      out << endpoint.error().message << "\n";
      return 1;
    }
    if (auto valid = CheckValidInstance(*context); !valid) {
      out << valid.error().message << "\n";
      return 1;
    }
    auto api = NewVYApi(*context, *endpoint, vyInstanceID);
    if (!api) return ErrExit(1, veyra::Error{"Internal Error, try again.", ""});

    if (options->output.empty()) out << "Retrieving keys...\n\n";
    if (auto done = List(*context, **api, options->output, options->crn); !done) {
      return ErrExit(1, done.error());
    }
    return 0;
  };
  return command;
}

}  // namespace cmd
