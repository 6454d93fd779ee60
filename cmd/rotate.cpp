/*
 * Rotates a root key, optionally with key material supplied by the user. Run goes through the
 * steps itself instead of using CallService: it reads the key material, checks the argument count,
 * finds endpoint and instance, checks the base64 form, builds the client and then calls Rotate. A
 * step that fails ends the command, so the later ones don't run.
 */
#include "cmd/rotate.h"

#include <memory>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "cmd/value_forms.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

veyra::Result<> Rotate(const std::string& rootKeyID, const std::string& keyMaterial,
                       vy::API& api) {
  if (auto rotated = api.Rotate(vy::Context::Background(), rootKeyID, keyMaterial); !rotated) {
    return std::unexpected(rotated.error());
  }
  terminal::Output() << terminal::SuccessColor("SUCCESS") << "\n\n";
  return {};
}

CommandPtr VyRotate(Context context) {
  auto keyMaterial = std::make_shared<std::string>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "rotate ROOT_KEY_ID [command options]";
  command->Short = "rotate";
  command->Long = "Rotate a root key";
  command->Example = "zorcloud vy rotate $KEY_ID -k Zm9yLWRvY3Mtb25seS0x";
  SetSubCommandTemplates(*command);
  command->PersistentFlags().StringVarP(
      keyMaterial.get(), "key-material", "k", "",
      "Import a base64 encoded key material. To rotate a root key that was generated in Veyra, "
      "omit this option.");

  command->Run = [context, keyMaterial](commandline::Command&,
                                        const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    // ReadValueForms gets the option's text by pointer, so CheckBase64 and Rotate must come after
    // it to work on what it leaves there.
    auto readValues = ReadValueForms({keyMaterial.get()});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (args.size() != 1) {
      return IncorrectUsage(
          "Incorrect usage. To rotate a key, provide ROOT_KEY_ID as an argument.\n", VyRotate,
          context);
    }
    auto target = EndpointAndInstance(*context.plugin, *context.instanceOption);
    // EndpointAndInstance has already printed its message; the error is just the exit status.
    if (!target) return target.error();
    // An empty text passes, so leaving out --key-material goes on to Rotate with an empty string.
    // The check stands before NewVYApi, which opens a connection and refreshes the token.
    if (!CheckBase64(*keyMaterial)) {
      return IncorrectUsage("Incorrect usage. Imported key material must be base64 encoded.\n",
                            VyRotate, context);
    }
    // A failure here shows its own text, whereas NewClient replaces all but two kinds of error
    // with "Internal Error, try again."
    auto api = NewVYApi(*context.plugin, target->endpoint, target->instanceID);
    if (!api) return ErrExit(kExitFailure, api.error());

    out << "Rotating root key...\n\n";
    if (auto done = Rotate(args.front(), *keyMaterial, **api); !done) {
      return ErrExit(kExitFailure, done.error());
    }
    return kExitOK;
  };
  return command;
}

}  // namespace cmd
