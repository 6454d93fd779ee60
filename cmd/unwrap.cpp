#include "cmd/unwrap.h"

#include <memory>

#include "cmd/commands.h"
#include "cmd/setup.h"
#include "cmd/templates.h"
#include "cmd/wrap.h"
#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/ui.h"

namespace cmd {

namespace {

struct UnwrapOptions {
  std::string aad;
  std::string output;
};

}  // namespace

veyra::Result<> Unwrap(plugin::PluginContext& /*context*/, const std::string& rootKeyID,
                       const std::string& aad, const std::string& ciphertext, vy::API& api,
                       const std::string& output) {
  const std::vector<std::string> aadList = SplitAAD(aad);
  if (auto checked = CheckAAD(aadList); !checked) {
    veyra::Error error = checked.error();
    error.kind = kAADErrorKind;
    return std::unexpected(std::move(error));
  }

  auto unwrapped = api.UnwrapV2(vy::Context::Background(), rootKeyID, ciphertext, &aadList);
  if (!unwrapped) return std::unexpected(unwrapped.error());

  std::ostream& out = terminal::Output();
  if (output == "json") {
    gojson::Sorted json = gojson::Sorted::object();
    json["Plaintext"] = unwrapped->PlainText;
    json["Rewrapped Plaintext"] = unwrapped->CipherText;
    out << gojson::MarshalIndent(json, "", "\t") << "\n";
    return {};
  }
  out << terminal::SuccessColor("SUCCESS") << "\n\n";
  auto table = terminal::NewStdUI()->Table({"Plaintext", "Rewrapped Plaintext"});
  table->Add(unwrapped->PlainText, unwrapped->CipherText);
  table->Print();
  out << "\n";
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
  flags.StringVarP(&options->output, "output", "o", "", "Used to designate the output as JSON");

  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    if (args.size() != 2) {
      out << "Incorrect usage. To unwrap a key, provide ROOT_KEY_ID and CIPHERTEXT_FROM_WRAP as "
             "arguments.\n";
      out.flush();
      VyUnwrap(context)->Usage();
      return 1;
    }
    auto endpoint = GetEndpoint(*context);
    if (!endpoint) {
      out << endpoint.error().message << "\n";
      return 1;
    }
    if (auto valid = CheckValidInstance(*context); !valid) {
      out << valid.error().message << "\n";
      return 1;
    }
    const std::string& ciphertext = args[1];
    if (!CheckBase64(ciphertext)) {
      out << "Incorrect usage. Provided ciphertext must be base64 encoded.\n";
      return 1;
    }
    auto api = NewVYApi(*context, *endpoint, vyInstanceID);
    if (!api) return ErrExit(1, api.error());

    if (options->output.empty()) out << "Unwrapping key...\n\n";
    auto done = Unwrap(*context, args[0], options->aad, ciphertext, **api, options->output);
    if (!done) {
      if (done.error().kind == kAADErrorKind) {
        out << done.error().message << "\n\n";
        return 1;
      }
      return ErrExit(1, done.error());
    }
    return 0;
  };
  return command;
}

}  // namespace cmd
