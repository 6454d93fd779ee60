#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyImportToken(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "import-token COMMAND [options]";
  command->Short = "import-token";
  command->Long = "Prepare your root key for secure import.";
  command->Example = "zorcloud vy import-token [create|get|encrypt]";
  return command;
}

}  // namespace cmd
