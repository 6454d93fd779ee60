#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyList(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "list [command options]";
  command->Short = "list";
  command->Long = "List the keys that are available in your service instance.";
  command->Example = "zorcloud vy list";
  return command;
}

}  // namespace cmd
