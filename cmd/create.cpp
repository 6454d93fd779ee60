#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyCreate(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "create KEY_NAME [command options]";
  command->Short = "create";
  command->Long = "Create a key or import your own key.";
  command->Example = "zorcloud vy create my-imported-root-key -k $KEY_MATERIAL";
  return command;
}

}  // namespace cmd
