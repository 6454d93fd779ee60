#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyRotate(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "rotate ROOT_KEY_ID [command options]";
  command->Short = "rotate";
  command->Long = "Rotate a root key";
  command->Example = "zorcloud vy rotate $KEY_ID -k Zm9yLWRvY3Mtb25seS0x";
  return command;
}

}  // namespace cmd
