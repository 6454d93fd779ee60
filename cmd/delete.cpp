#include "cmd/delete.h"

#include <fmt/format.h>

#include <memory>

#include "cmd/commands.h"
#include "cmd/setup.h"
#include "cmd/templates.h"
#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/ui.h"

namespace cmd {

veyra::Result<> Delete(plugin::PluginContext& /*context*/, const std::string& keyID, vy::API& api,
                       const std::string& output) {
  // The reply's record is not shown: the output names the key as the user typed it.
  auto deleted = api.DeleteKey(vy::Context::Background(), keyID, vy::ReturnMinimal);
  if (!deleted) return std::unexpected(deleted.error());

  std::ostream& out = terminal::Output();
  if (output == "json") {
    gojson::Sorted json = gojson::Sorted::object();
    json["Deleted Key"] = keyID;
    out << gojson::MarshalIndent(json, "", "\t") << "\n";
    return {};
  }
  out << terminal::SuccessColor("SUCCESS") << "\n\n";
  auto table = terminal::NewStdUI()->Table({"Deleted Key"});
  table->Add(keyID);
  table->Print();
  out << "\n";
  return {};
}

CommandPtr VyDelete(Context context) {
  auto output = std::make_shared<std::string>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "delete KEY_ID [command options]";
  command->Short = "delete";
  command->Long =
      "Delete a key. The key and its associated data are permanently deleted. This action "
      "cannot be undone.";
  command->Example = "zorcloud vy delete $KEY_ID";
  SetSubCommandTemplates(*command);
  command->PersistentFlags().StringVarP(output.get(), "output", "o", "", "Set the output to JSON.");

  command->Run = [context, output](commandline::Command&,
                                   const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    if (args.size() != 1) {
      out << "Incorrect usage. To delete a key, provide KEY_ID as an argument.\n";
      out.flush();
      VyDelete(context)->Usage();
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
    if (output->empty()) {
      out << fmt::format("Deleting key: {}, from instance: {}...\n\n", keyID, vyInstanceID);
    }
    if (auto done = Delete(*context, keyID, **api, *output); !done) {
      return ErrExit(1, done.error());
    }
    return 0;
  };
  return command;
}

}  // namespace cmd
