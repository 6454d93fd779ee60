/*
 * Fetches one key and shows it as a table or as JSON. VyGet builds the command; its run function
 * checks for a single argument, then gives CallService a progress text and a callback that runs
 * Get with the client.
 */
#include "cmd/get.h"

#include <fmt/format.h>

#include <memory>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "framework/common/timefmt/timefmt.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

// A key without an expiration date shows "Key does not expire" in the table, where a missing
// creation date leaves its cell blank.
veyra::Result<> Get(const std::string& keyID, OutputFormat format, vy::API& api) {
  auto key = api.GetKey(vy::Context::Background(), keyID);
  if (!key) return std::unexpected(key.error());

  // JSON prints the record as vy::ToJSON gives it, while the table below picks five fields, so a
  // field added to the record does not reach the table by itself.
  if (format == OutputFormat::JSON) return PrintRecordJSON(vy::ToJSON(*key));
  // The service always sends a creation date; a record without one shows an empty cell.
  PrintSuccessTable(
      {"Key ID", "Key Name", "Description", "Creation Date", "Expiration Date"},
      {{key->ID, key->Name, key->Description,
        key->CreationDate ? timefmt::AsText(*key->CreationDate) : std::string(),
        key->Expiration ? timefmt::AsText(*key->Expiration) : std::string("Key does not expire")}});
  return {};
}

CommandPtr VyGet(Context context) {
  auto output = std::make_shared<OutputOption>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "get KEY_ID [command options]";
  command->Short = "get";
  command->Long = "Get a key. The key and its associated data will be displayed.";
  command->Example = "zorcloud vy get $KEY_ID";
  SetSubCommandTemplates(*command);
  output->Declare(command->PersistentFlags(), OutputUsage::SetToJSON);

  // The lambda shares ownership of output, so the flag's target outlives VyGet.
  command->Run = [context, output](commandline::Command&,
                                   const std::vector<std::string>& args) -> int {
    if (args.size() != 1) {
      return IncorrectUsage("Incorrect usage. To get a key, provide KEY_ID as an argument.\n",
                            VyGet, context);
    }
    const std::string& keyID = args.front();
    const OutputFormat format = output->Format();
    // The callbacks borrow keyID and format from this call's stack and must not be kept beyond it.
    return CallService(
        context,
        [&](const ServiceTarget&) {
          if (!ShowsProgress(format)) return std::string();
          return fmt::format("Grabbing info for key id: {}...\n\n", keyID);
        },
        [&](vy::API& api) { return Get(keyID, format, api); });
  };
  return command;
}

}  // namespace cmd
