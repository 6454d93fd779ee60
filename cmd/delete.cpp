#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyDelete(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "delete KEY_ID [command options]";
  command->Short = "delete";
  command->Long = "Delete a key. The key and its associated data are permanently deleted. This action cannot be undone.";
  command->Example = "zorcloud vy delete $KEY_ID";
  return command;
}

}  // namespace cmd
