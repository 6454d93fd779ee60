#include <memory>

#include "cmd/commands.h"

namespace cmd {

CommandPtr VyUnwrap(Context context) {
  (void)context;
  auto command = std::make_unique<commandline::Command>();
  command->Use = "unwrap ROOT_KEY_ID CIPHERTEXT_FROM_WRAP [command options]";
  command->Short = "unwrap";
  command->Long = "Unwrap a data encryption key.";
  command->Example = "zorcloud vy unwrap $ROOT_KEY_ID $CIPHERTEXT_FROM_WRAP -a \"AAD_1, AAD_2\"";
  return command;
}

}  // namespace cmd
