#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyWrap(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "wrap ROOT_KEY_ID [command options]";
  command->Short = "wrap";
  command->Long = "Wrap a data encryption key.";
  command->Example = "zorcloud vy wrap $ROOT_KEY_ID -p Zm9yLWRvY3Mtb25seS0x -a \"AAD_1, AAD_2\"";
  return command;
}

}  // namespace cmd
