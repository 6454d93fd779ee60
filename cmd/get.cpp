#include "cmd/get.h"

#include <fmt/format.h>

#include <memory>

#include "cmd/commands.h"
#include "cmd/setup.h"
#include "cmd/templates.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/ui.h"

namespace cmd {

veyra::Result<> Get(plugin::PluginContext& /*context*/, const std::string& keyID, vy::API& api,
                    const std::string& output) {
  auto key = api.GetKey(vy::Context::Background(), keyID);
  if (!key) return std::unexpected(key.error());

  std::ostream& out = terminal::Output();
  if (output == "json") {
    auto json = vy::ToJSON(*key);
    if (!json) return std::unexpected(json.error());
    out << gojson::MarshalIndent(*json, "", "\t") << "\n";
    return {};
  }
  out << terminal::SuccessColor("SUCCESS") << "\n\n";
  auto table = terminal::NewStdUI()->Table(
      {"Key ID", "Key Name", "Description", "Creation Date", "Expiration Date"});
  // The service always sends a creation date; a record without one shows an empty cell.
  table->Add(
      key->ID, key->Name, key->Description,
      key->CreationDate ? timefmt::AsText(*key->CreationDate) : std::string(),
      key->Expiration ? timefmt::AsText(*key->Expiration) : std::string("Key does not expire"));
  table->Print();
  out << "\n";
  return {};
}

CommandPtr VyGet(Context context) {
  auto output = std::make_shared<std::string>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "get KEY_ID [command options]";
  command->Short = "get";
  command->Long = "Get a key. The key and its associated data will be displayed.";
  command->Example = "zorcloud vy get $KEY_ID";
  SetSubCommandTemplates(*command);
  command->PersistentFlags().StringVarP(output.get(), "output", "o", "", "Set the output to JSON.");

  command->Run = [context, output](commandline::Command&,
                                   const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    if (args.size() != 1) {
      out << "Incorrect usage. To get a key, provide KEY_ID as an argument.\n";
      out.flush();
      VyGet(context)->Usage();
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

    const std::string& keyID = args.front();
    if (output->empty()) out << fmt::format("Grabbing info for key id: {}...\n\n", keyID);
    if (auto done = Get(*context, keyID, **api, *output); !done) return ErrExit(1, done.error());
    return 0;
  };
  return command;
}

}  // namespace cmd
