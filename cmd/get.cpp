#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyGet(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "get KEY_ID [command options]";
  command->Short = "get";
  command->Long = "Get a key. The key and its associated data will be displayed.";
  command->Example = "zorcloud vy get $KEY_ID";
  return command;
}

}  // namespace cmd
