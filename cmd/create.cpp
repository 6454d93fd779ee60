/*
 * Creates a key, or imports one from key material the user supplies. VyCreate builds the command
 * and ties its options to one shared CreateFlags; its run function reads the option values, checks
 * them, finds the endpoint and instance, builds a client and hands the filled CreateOptions to
 * Create, which picks the request and prints the result. The checks stand before the client is
 * built, so a usage error ends the command before a key is requested.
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

// What the options write to: the key's description and the output format.
struct CreateFlags {
  CreateOptions key;
  OutputOption output;
};

}  // namespace

// The options select one of three requests: no key material asks for a new key, material with
// standardKey imports a standard key, and material alone imports a root key. On failure nothing is
// printed here; the caller turns the error into an exit status.
veyra::Result<> Create(const CreateOptions& options, OutputFormat format, vy::API& api) {
  const vy::Context& ctx = vy::Context::Background();
  veyra::Result<vy::Key> key;
  if (options.keyMaterial.empty()) {
    key = api.CreateKey(ctx, options.keyName, std::nullopt, options.standardKey);
  } else if (options.standardKey) {
    key = api.CreateImportedKey(ctx, options.keyName, std::nullopt, options.keyMaterial, "", "",
                                true);
  } else {
    // Nonce and IV count only as a pair: a nonce with an empty IV sends two empty strings, the
    // same as an import without a token.
    const bool withToken = !options.encryptedNonce.empty() && !options.iv.empty();
    key = api.CreateImportedKey(ctx, options.keyName, std::nullopt, options.keyMaterial,
                                withToken ? options.encryptedNonce : "",
                                withToken ? options.iv : "", false);
  }
  if (!key) return std::unexpected(key.error());

  if (format == OutputFormat::JSON) return PrintRecordJSON(vy::ToJSON(*key));
  PrintSuccessTable({"Key ID", "Key Name"}, {{key->ID, key->Name}});
  return {};
}

CommandPtr VyCreate(Context context) {
  auto flagValues = std::make_shared<CreateFlags>();
  CreateOptions* options = &flagValues->key;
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
  flagValues->output.Declare(flags, OutputUsage::DesignateAsJSON, /*shorthand=*/false);
  flags.StringVarP(&options->encryptedNonce, "encrypted-nonce", "n", "",
                   "Verify a request to import a key by providing an encrypted nonce. See "
                   "'zorcloud vy import-token --help'.");
  flags.StringVarP(&options->iv, "iv", "v", "",
                   "Provide the IV that is generated after you encrypt a nonce. See 'zorcloud vy "
                   "import-token --help'");

  // The flags and options point into the CreateFlags, so the function captures flagValues as well
  // to keep it alive after VyCreate returns.
  command->Run = [context, flagValues, options](commandline::Command&,
                                                const std::vector<std::string>& args) -> int {
    std::ostream& out = terminal::Output();
    // Takes the addresses of the values and runs first, because the checks below must see what it
    // leaves in them.
    auto readValues =
        ReadValueForms({&options->keyMaterial, &options->encryptedNonce, &options->iv});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (args.empty()) {
      return IncorrectUsage("Incorrect usage. To create a key, provide KEY_NAME as an argument.\n",
                            VyCreate, context);
    }
    auto target = EndpointAndInstance(*context.plugin, *context.instanceOption);
    if (!target) return target.error();
    // This also runs when no material was given, so CheckBase64 has to accept an empty string or
    // no new key could be generated.
    if (!CheckBase64(options->keyMaterial)) {
      return IncorrectUsage("Incorrect usage. Imported key material must be base64 encoded.\n",
                            VyCreate, context);
    }
    // Either value alone is enough to refuse: -s with -n stops here even without -k or --iv.
    if ((!options->encryptedNonce.empty() || !options->iv.empty()) && options->standardKey) {
      out << "Import tokens are not supported with standard keys.\n";
      return kExitTokenForStandardKey;
    }
    auto api = NewClient(*context.plugin, *target);
    if (!api) return api.error();

    options->keyName = args.front();
    const OutputFormat format = flagValues->output.Format();
    if (ShowsProgress(format)) {
      out << fmt::format("Creating key: '{}', in instance: '{}'...\n\n", options->keyName,
                         target->instanceID);
    }
    auto created = Create(*options, format, **api);
    if (!created) return ErrExit(kExitFailure, created.error());
    return kExitOK;
  };
  return command;
}

}  // namespace cmd
