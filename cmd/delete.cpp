/*
 * Deletes one key by its ID and confirms with that ID. VyDelete builds the command, whose run
 * function checks the arguments and leaves the client and the exit status to CallService, passing
 * it the progress text and the call to Delete.
 */
#include "cmd/delete.h"

#include <fmt/format.h>

#include <memory>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

veyra::Result<> Delete(const std::string& keyID, OutputFormat format, vy::API& api) {
  // The reply's record is not shown: the output names the key as the user typed it.
  auto deleted = api.DeleteKey(vy::Context::Background(), keyID, vy::ReturnMinimal);
  if (!deleted) return std::unexpected(deleted.error());

  if (format == OutputFormat::JSON) {
    gojson::Sorted json = gojson::Sorted::object();
    json["Deleted Key"] = keyID;
    PrintJSON(json);
    return {};
  }
  PrintSuccessTable({"Deleted Key"}, {{keyID}});
  return {};
}

CommandPtr VyDelete(Context context) {
  auto output = std::make_shared<OutputOption>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "delete KEY_ID [command options]";
  command->Short = "delete";
  command->Long =
      "Delete a key. The key and its associated data are permanently deleted. This action "
      "cannot be undone.";
  command->Example = "zorcloud vy delete $KEY_ID";
  SetSubCommandTemplates(*command);
  output->Declare(command->PersistentFlags(), OutputUsage::SetToJSON);

  // Capturing output by value shares ownership of the option's storage, which the declared flag
  // still needs after VyDelete returns.
  command->Run = [context, output](commandline::Command&,
                                   const std::vector<std::string>& args) -> int {
    // Exactly one ID is accepted: "delete a b" deletes neither key.
    if (args.size() != 1) {
      return IncorrectUsage("Incorrect usage. To delete a key, provide KEY_ID as an argument.\n",
                            VyDelete, context);
    }
    const std::string& keyID = args.front();
    const OutputFormat format = output->Format();
    // Both callbacks hold keyID and format by reference, so they must run before this function
    // returns.
    return CallService(
        context,
        [&](const ServiceTarget& target) {
          // An empty text stands for no progress line, which keeps it out of formats that
          // ShowsProgress rules out.
          if (!ShowsProgress(format)) return std::string();
          return fmt::format("Deleting key: {}, from instance: {}...\n\n", keyID,
                             target.instanceID);
        },
        [&](vy::API& api) { return Delete(keyID, format, api); });
  };
  return command;
}

}  // namespace cmd
