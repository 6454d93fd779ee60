/*
 * Wraps a data key under a root key, either one the user supplies or one the service generates,
 * and prints the ciphertext. VyWrap declares the options and a Run that resolves the plaintext
 * option, validates the input, locates the service and builds a client, in that order. Wrap
 * receives the checked values, chooses between the two service calls and returns any error for Run
 * to print.
 */
#include "cmd/wrap.h"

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

struct WrapOptions {
  std::string plaintext;
  std::string aad;
  OutputOption output;
};

}  // namespace

veyra::Result<> Wrap(const std::string& rootKeyID, const std::string& aad,
                     const std::string& plaintext, OutputFormat format, vy::API& api) {
  auto aadList = CheckedAAD(aad);
  if (!aadList) return std::unexpected(aadList.error());

  const vy::Context& ctx = vy::Context::Background();
  std::string ciphertext;
  // Empty plaintext is the request for a new key. An empty file or empty standard input cannot end
  // up here, since ReadValueForms has already refused it.
  if (!plaintext.empty()) {
    auto wrapped = api.Wrap(ctx, rootKeyID, plaintext, &*aadList);
    if (!wrapped) return std::unexpected(wrapped.error());
    ciphertext = std::move(*wrapped);
  } else {
    // The service generates the data key; only its wrapped form is shown.
    auto created = api.WrapCreateDEK(ctx, rootKeyID, &*aadList);
    if (!created) return std::unexpected(created.error());
    // The generated key is wiped as soon as the call succeeds, before any output; the ciphertext
    // is then moved out because `created` ends with this branch.
    secret::Wipe(created->PlainText);
    ciphertext = std::move(created->CipherText);
  }

  if (format == OutputFormat::JSON) {
    gojson::Sorted json = gojson::Sorted::object();
    json["Ciphertext"] = ciphertext;
    PrintJSON(json);
    return {};
  }
  PrintSuccessTable({"Ciphertext"}, {{ciphertext}});
  return {};
}

CommandPtr VyWrap(Context context) {
  // The flags write through pointers into this object, and Run's captured copy of the shared
  // pointer keeps it alive after VyWrap returns.
  auto options = std::make_shared<WrapOptions>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "wrap ROOT_KEY_ID [command options]";
  command->Short = "wrap";
  command->Long = "Wrap a data encryption key.";
  command->Example = "zorcloud vy wrap $ROOT_KEY_ID -p Zm9yLWRvY3Mtb25seS0x -a \"AAD_1, AAD_2\"";
  SetSubCommandTemplates(*command);

  commandline::FlagSet& flags = command->PersistentFlags();
  flags.StringVarP(&options->plaintext, "plaintext", "p", "",
                   "The base64 encoded data encryption key (DEK) to be used in wrap operations. "
                   "To import an existing DEK, provide a 256-bit key. To generate and wrap a new "
                   "DEK, omit this option.");
  flags.StringVarP(&options->aad, "aad", "a", "",
                   "The additional authentication data (AAD) used to further secure the key. If "
                   "you specify AAD on wrap, you must provide the same AAD on unwrap.");
  options->output.Declare(flags, OutputUsage::SetToJSON);

  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    auto readValues = ReadValueForms({&options->plaintext});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (args.size() != 1) {
      return IncorrectUsage("Incorrect usage. To wrap a key, provide ROOT_KEY_ID as an argument.\n",
                            VyWrap, context);
    }
    auto target = EndpointAndInstance(*context.plugin, *context.instanceOption);
    if (!target) return target.error();
    if (!CheckBase64(options->plaintext)) {
      return IncorrectUsage("Incorrect usage. Provided plaintext must be base64 encoded.\n", VyWrap,
                            context);
    }
    if (auto text = CheckAADText(options->aad); !text) return ErrExit(kExitFailure, text.error());
    // NewClient has printed its failure, so the status is returned as it is; going through ErrExit
    // would report it twice.
    auto api = NewClient(*context.plugin, *target);
    if (!api) return api.error();

    const OutputFormat format = options->output.Format();
    if (ShowsProgress(format)) out << "Wrapping key...\n\n";
    auto done = Wrap(args.front(), options->aad, options->plaintext, format, **api);
    if (!done) return EnvelopeFailure(done.error());
    return kExitOK;
  };
  return command;
}

}  // namespace cmd
