/*
 * Creates a key in the service, or imports one the user supplies, and prints the resulting record.
 * VyCreate builds the command: its flags write into a shared CreateOptions, and the run function
 * passes the values through ReadValueForms, checks them, finds the endpoint and instance, and
 * opens a client. Only then does it call Create, which picks the API call and prints the record.
 */
#include "cmd/create.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "cmd/value_forms.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

namespace {

struct CreateOptions {
  bool standardKey = false;
  std::string keyMaterial;
  std::string output;
  std::string encryptedNonce;
  std::string iv;
};

}  // namespace

veyra::Result<> Create(plugin::PluginContext& /*context*/, const std::string& keyName,
                       const std::string& keyMaterial, bool standardKey, const std::string& output,
                       const std::string& encryptedNonce, const std::string& iv, vy::API& api) {
  const vy::Context& ctx = vy::Context::Background();
  veyra::Result<vy::Key> key;
  // Three cases: without material the service makes a new key, material with standardKey is
  // imported without a token, and other material is imported as a root key, with a token if there
  // is one.
  if (keyMaterial.empty()) {
    key = api.CreateKey(ctx, keyName, std::nullopt, standardKey);
  } else if (standardKey) {
    key = api.CreateImportedKey(ctx, keyName, std::nullopt, keyMaterial, "", "", true);
  } else {
    // Nonce and IV count only as a pair: with nonce "abc" and an empty IV, withToken is false and
    // both go out as empty strings.
    const bool withToken = !encryptedNonce.empty() && !iv.empty();
    key = api.CreateImportedKey(ctx, keyName, std::nullopt, keyMaterial,
                                withToken ? encryptedNonce : "", withToken ? iv : "", false);
  }
  if (!key) return std::unexpected(key.error());

  // Only the exact text "json" selects JSON. For "yaml" the table is printed, although the run
  // function has already left out its progress line.
  if (output == "json") return PrintRecordJSON(vy::ToJSON(*key));
  PrintSuccessTable({"Key ID", "Key Name"}, {{key->ID, key->Name}});
  return {};
}

CommandPtr VyCreate(Context context) {
  // The flags keep the addresses of these fields and fill them after VyCreate has returned; the
  // run function's copy of the pointer keeps them alive.
  auto options = std::make_shared<CreateOptions>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "create KEY_NAME [command options]";
  command->Short = "create";
  command->Long = "Create a key or import your own key.";
  command->Example = "zorcloud vy create my-imported-root-key -k $KEY_MATERIAL";
  SetSubCommandTemplates(*command);

  commandline::FlagSet& flags = command->PersistentFlags();
  flags.BoolVarP(&options->standardKey, "standard-key", "s", false,
                 "Create a standard key. To create a root key, omit this option.");
  flags.StringVarP(&options->keyMaterial, "key-material", "k", "",
                   "Import a base64 encoded key. To generate a new key, omit this option.");
  flags.StringVarP(&options->output, "output", "", "", "Used to designate the output as JSON");
  flags.StringVarP(&options->encryptedNonce, "encrypted-nonce", "n", "",
                   "Verify a request to import a key by providing an encrypted nonce. See "
                   "'zorcloud vy import-token --help'.");
  flags.StringVarP(&options->iv, "iv", "v", "",
                   "Provide the IV that is generated after you encrypt a nonce. See 'zorcloud vy "
                   "import-token --help'");

  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    // Works through the addresses of the option strings, so it must come before the checks and
    // calls below that read them.
    auto readValues =
        ReadValueForms({&options->keyMaterial, &options->encryptedNonce, &options->iv});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (args.empty()) {
      return IncorrectUsage("Incorrect usage. To create a key, provide KEY_NAME as an argument.\n",
                            VyCreate, context);
    }
    auto target = EndpointAndInstance(*context);
    // The error is itself the exit status, unlike the one from Create, which ErrExit pairs with a
    // status.
    if (!target) return target.error();
    if (!CheckBase64(options->keyMaterial)) {
      return IncorrectUsage("Incorrect usage. Imported key material must be base64 encoded.\n",
                            VyCreate, context);
    }
    // Either half of a token is enough to refuse, since the standard-key branch of Create passes
    // empty strings and would drop it.
    if ((!options->encryptedNonce.empty() || !options->iv.empty()) && options->standardKey) {
      out << "Import tokens are not supported with standard keys.\n";
      return kExitTokenForStandardKey;
    }
    auto api = NewClient(*context, *target);
    if (!api) return api.error();

    const std::string& keyName = args.front();
    if (options->output.empty()) {
      out << fmt::format("Creating key: '{}', in instance: '{}'...\n\n", keyName,
                         target->instanceID);
    }
    auto created = Create(*context, keyName, options->keyMaterial, options->standardKey,
                          options->output, options->encryptedNonce, options->iv, **api);
    if (!created) return ErrExit(kExitFailure, created.error());
    return kExitOK;
  };
  return command;
}

}  // namespace cmd
