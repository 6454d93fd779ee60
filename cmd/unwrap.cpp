/*
 * Recovers a data key from its wrapped form and prints it beside a rewrapped ciphertext. VyUnwrap
 * builds the command, whose Run resolves the ciphertext argument, checks what was typed, finds the
 * endpoint and instance and builds a client; a failing step ends the run with its exit status.
 * Unwrap then does the service call and the output, and hands errors back unprinted so that Run
 * can choose how to show them.
 */
#include "cmd/unwrap.h"

#include <memory>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "cmd/value_forms.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/secret.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

namespace {

struct UnwrapOptions {
  std::string aad;
  OutputOption output;
};

}  // namespace

veyra::Result<> Unwrap(const std::string& rootKeyID, const std::string& aad,
                       const std::string& ciphertext, OutputFormat format, vy::API& api) {
  // Splitting needs the comma and the space: "AAD_1, AAD_2" gives two entries, while "AAD_1,AAD_2"
  // stays one.
  auto aadList = CheckedAAD(aad);
  if (!aadList) return std::unexpected(aadList.error());

  auto unwrapped = api.UnwrapV2(vy::Context::Background(), rootKeyID, ciphertext, &*aadList);
  if (!unwrapped) return std::unexpected(unwrapped.error());
  // Declared ahead of the format branch so that the JSON return and the table return both pass
  // through its destructor.
  secret::WipeOnExit wipe_plaintext(unwrapped->PlainText);

  if (format == OutputFormat::JSON) {
    gojson::Sorted json = gojson::Sorted::object();
    json["Plaintext"] = unwrapped->PlainText;
    // Despite its label, this entry carries ciphertext, not the key.
    json["Rewrapped Plaintext"] = unwrapped->CipherText;
    PrintJSON(json);
    return {};
  }
  PrintSuccessTable({"Plaintext", "Rewrapped Plaintext"},
                    {{unwrapped->PlainText, unwrapped->CipherText}});
  return {};
}

CommandPtr VyUnwrap(Context context) {
  auto options = std::make_shared<UnwrapOptions>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "unwrap ROOT_KEY_ID CIPHERTEXT_FROM_WRAP [command options]";
  command->Short = "unwrap";
  command->Long = "Unwrap a data encryption key.";
  command->Example = "zorcloud vy unwrap $ROOT_KEY_ID $CIPHERTEXT_FROM_WRAP -a \"AAD_1, AAD_2\"";
  SetSubCommandTemplates(*command);

  commandline::FlagSet& flags = command->PersistentFlags();
  flags.StringVarP(&options->aad, "aad", "a", "",
                   "The additional authentication data (AAD) used to further secure the key. If "
                   "you specify AAD on wrap, you must provide the same AAD on unwrap.");
  options->output.Declare(flags, OutputUsage::DesignateAsJSON);

  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    // A copy, because ReadValueForms rewrites its values in place and `args` is const. A missing
    // argument becomes empty text, which is left alone and then refused by the count check.
    // `readValues` is declared later and so destroyed first, while the string it wipes still
    // exists.
    std::string ciphertext = args.size() > 1 ? args[1] : std::string();
    auto readValues = ReadValueForms({&ciphertext});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (args.size() != 2) {
      return IncorrectUsage(
          "Incorrect usage. To unwrap a key, provide ROOT_KEY_ID and CIPHERTEXT_FROM_WRAP as "
          "arguments.\n",
          VyUnwrap, context);
    }
    auto target = EndpointAndInstance(*context.plugin, *context.instanceOption);
    if (!target) return target.error();
    if (!CheckBase64(ciphertext)) {
      out << "Incorrect usage. Provided ciphertext must be base64 encoded.\n";
      return kExitFailure;
    }
    // Comes before NewVYApi because that call already refreshes the sign-in token; the AAD list
    // limits are checked later, inside Unwrap.
    if (auto text = CheckAADText(options->aad); !text) return ErrExit(kExitFailure, text.error());
    auto api = NewVYApi(*context.plugin, target->endpoint, target->instanceID);
    if (!api) return ErrExit(kExitFailure, api.error());

    const OutputFormat format = options->output.Format();
    if (ShowsProgress(format)) out << "Unwrapping key...\n\n";
    auto done = Unwrap(args[0], options->aad, ciphertext, format, **api);
    if (!done) return EnvelopeFailure(done.error());
    return kExitOK;
  };
  return command;
}

}  // namespace cmd
