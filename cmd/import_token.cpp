/*
 * Builds the import-token command and its four sub-commands, which share one ImportTokenCommand
 * object as their state. Options are written into that object, and each run function holds a
 * shared pointer to it. The create and get commands talk to the service, so PreRun must first fill
 * in the client, context and instance ID they use. The two encrypt commands work only on values
 * given by the user: they have no PreRun step and must not touch the client.
 */
#include "cmd/import_token.h"

#include <fmt/format.h>

#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "cmd/value_forms.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"
#include "framework/ondrela/terminal/ui.h"
#include "veyra-client/import_token_crypto.h"

namespace cmd {

namespace {

using Words = std::vector<std::string>;

// A date the record does not carry becomes an empty table cell.
std::string TimeText(const std::optional<timefmt::Time>& time) {
  return time ? timefmt::AsText(*time) : std::string();
}

}  // namespace

// Prepares the state for CreateImportToken and GetTransportKey, which dereference api and ctx
// without checking them. The state is filled in only after the instance, endpoint and client have
// all succeeded, so a failure leaves it as it was. The exit status tells the failing step apart:
// kExitFailure for the instance, and codes of their own for the endpoint and the client.
ImportTokenCommand::Runnable ImportTokenCommand::PreRun(Context context) {
  return [self = shared_from_this(), context](commandline::Command&, const Words&) -> int {
    // The instance is checked before the endpoint here, unlike the key commands.
    auto instanceID = CheckValidInstance(*context.instanceOption);
    if (!instanceID) return PreRunFailure(kExitFailure, instanceID.error());
    auto endpoint = GetEndpoint(*context.plugin);
    if (!endpoint) return PreRunFailure(kExitImportTokenEndpoint, endpoint.error());
    auto client = NewVYApi(*context.plugin, *endpoint, *instanceID);
    if (!client) {
      // A client failure takes one of three ways: an Attempts error goes through ErrExit with the
      // general status, an error that shows its own text is passed on as it is, and the rest is
      // replaced by a generic message.
      if (client.error().kind == ErrorKind::Attempts) return ErrExit(kExitFailure, client.error());
      if (ShowsItsOwnText(client.error())) {
        return PreRunFailure(kExitImportTokenClient, client.error());
      }
      return PreRunFailure(kExitImportTokenClient,
                           veyra::Error{"Internal Error, try again later."});
    }
    self->api = std::move(*client);
    self->ctx = &vy::Context::Background();
    self->instanceID = std::move(*instanceID);
    return kExitOK;
  };
}

// Needs PreRun to have run. The expiration and retrieval limit come straight from the flags, with
// no range check here, so a value the service rejects comes back as the error of the request.
ImportTokenCommand::Runnable ImportTokenCommand::CreateImportToken() {
  return [self = shared_from_this()](commandline::Command&, const Words&) -> int {
    const vy::ImportTokenCreateRequest& request = self->ImportTokenCreateRequest;
    auto token = self->api->CreateImportToken(
        *self->ctx, self->instanceID, request.ExpiresInSeconds, request.MaxAllowedRetrievals);
    if (!token) return ErrExit(kExitImportTokenCreate, token.error());
    // The printer takes a list, so the single token is wrapped in one and gives a one-row table.
    self->PrintImportToken({*token});
    return kExitOK;
  };
}

// Needs PreRun to have run. The output is JSON whatever the user asks for, as this command
// declares no output option, and it holds just the nonce and the payload from the reply.
ImportTokenCommand::Runnable ImportTokenCommand::GetTransportKey() {
  return [self = shared_from_this()](commandline::Command&, const Words&) -> int {
    auto key = self->api->GetImportTokenTransportKey(*self->ctx, self->instanceID);
    if (!key) return ErrExit(kExitImportTokenGet, key.error());
    gojson::Ordered json = gojson::Ordered::object();
    json["nonce"] = key->Nonce;
    json["payload"] = key->Payload;
    PrintJSON(json);
    return kExitOK;
  };
}

// Works without a client or an instance. The values are read before the check for empty ones, so
// that the check applies to what will really be encrypted.
ImportTokenCommand::Runnable ImportTokenCommand::EncryptNonce() {
  return [self = shared_from_this()](commandline::Command&, const Words&) -> int {
    auto readValues = ReadValueForms({&self->Key, &self->Nonce});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (self->Nonce.empty() || self->Key.empty()) {
      return ErrExit(kExitFailure,
                     veyra::Error{"Incorrect usage: both nonce and key material must be provided"});
    }
    // This command's process does nothing else.
    vy::KeepOpenSSLToOneStep();
    // No option declared here sets Iv, so it goes in with the value the state object holds.
    auto sealed = vy::EncryptNonce(self->Key, self->Nonce, self->Iv);
    if (!sealed) return ErrExit(kExitImportTokenEncrypt, sealed.error());
    auto table = terminal::NewStdUI()->Table({"Encrypted Nonce", "IV"});
    table->Add(sealed->EncryptedNonce, sealed->IV);
    table->Print();
    return kExitOK;
  };
}

// Follows the same steps as EncryptNonce, but with the public key in place of the nonce, and the
// result is a single value with no IV beside it.
ImportTokenCommand::Runnable ImportTokenCommand::EncryptKey() {
  return [self = shared_from_this()](commandline::Command&, const Words&) -> int {
    auto readValues = ReadValueForms({&self->Key, &self->PubKey});
    if (!readValues) return ErrExit(kExitFailure, readValues.error());
    if (self->Key.empty() || self->PubKey.empty()) {
      return ErrExit(
          kExitFailure,
          veyra::Error{"Incorrect usage: both key material and public key must be provided"});
    }
    // Has to come before EncryptKey, the step that uses OpenSSL; input errors have already
    // returned by now.
    vy::KeepOpenSSLToOneStep();
    auto encrypted = vy::EncryptKey(self->Key, self->PubKey);
    if (!encrypted) return ErrExit(kExitImportTokenEncrypt, encrypted.error());
    auto table = terminal::NewStdUI()->Table({"Encrypted Key"});
    table->Add(*encrypted);
    table->Print();
    return kExitOK;
  };
}

void ImportTokenCommand::PrintImportToken(const std::vector<vy::ImportTokenMetadata>& records) {
  auto table =
      terminal::NewStdUI()->Table({"Created", "Expires", "Max Retrievals", "Remaining Retrievals"});
  for (const vy::ImportTokenMetadata& record : records) {
    table->Add(TimeText(record.CreationDate), TimeText(record.ExpirationDate),
               fmt::format("{}", record.MaxAllowedRetrievals),
               fmt::format("{}", record.RemainingRetrievals));
  }
  table->Print();
}

// The returned parent does not hold the state itself: the functions stored in the sub-commands do.
// They keep valid the raw field addresses given to the flags.
CommandPtr VyImportToken(Context context) {
  // Must be owned by a shared_ptr from the start, because the methods called below use
  // shared_from_this, which throws on an object without one.
  auto state = std::make_shared<ImportTokenCommand>();

  auto parent = std::make_unique<commandline::Command>();
  parent->Use = "import-token COMMAND [options]";
  parent->Short = "import-token";
  parent->Long = "Prepare your root key for secure import.";
  parent->Example = "zorcloud vy import-token [create|get|encrypt]";
  SetSubCommandTemplates(*parent);

  auto create = std::make_unique<commandline::Command>();
  create->Use = "create [options]";
  create->Short = "Create an import token.";
  create->Long =
      "Create an import token that you can use to encrypt and import a root key to the "
      "service. By default, the import token expires after 10 minutes.";
  create->Example = "zorcloud vy import-token create --max-retrievals=3 --expiration=300";
  create->PersistentPreRun = state->PreRun(context);
  create->Run = state->CreateImportToken();
  // The default of 600 seconds is the 10 minutes promised in the long text above, so the two must
  // change together. The example's --expiration=300 gives 5 minutes.
  create->Flags().IntVarP(&state->ImportTokenCreateRequest.ExpiresInSeconds, "expiration", "e", 600,
                          "The time in seconds from the creation of an import token that "
                          "determines how long its associated public key remains valid.");
  create->Flags().IntVarP(&state->ImportTokenCreateRequest.MaxAllowedRetrievals, "max-retrievals",
                          "m", 1,
                          "The number of times that an import token can be retrieved before it "
                          "is no longer accessible.");

  auto get = std::make_unique<commandline::Command>();
  get->Use = "get";
  get->Short = "Retrieve an import token.";
  get->Long =
      "Retrieve the import token that is associated with your service instance. The import "
      "token contains a public encryption key and a nonce that you use to securely import a "
      "root key to the service.";
  get->Example = "zorcloud vy import-token get";
  get->PersistentPreRun = state->PreRun(context);
  get->Run = state->GetTransportKey();

  constexpr const char* kKeyUsage =
      "The base64 encoded key material that you want to import to the service.";

  auto nonce = std::make_unique<commandline::Command>();
  nonce->Use = "encrypt-nonce -k KEY_MATERIAL -n NONCE";
  nonce->Short = "encrypt-nonce";
  nonce->Long =
      "Encrypt the nonce that is distributed by Veyra with the key that you want to import to "
      "the service.";
  nonce->Example = "zorcloud vy import-token encrypt-nonce -k $KEY_MATERIAL -n $NONCE";
  // There is no PersistentPreRun here, so encrypting needs neither an instance ID nor an endpoint.
  nonce->Run = state->EncryptNonce();
  nonce->Flags().StringVarP(&state->Key, "key", "k", "", kKeyUsage);
  nonce->Flags().StringVarP(&state->Nonce, "nonce", "n", "",
                            "The nonce that is used to verify a request to import a key. The "
                            "value is base64 encoded. To retrieve a nonce, use 'zorcloud vy "
                            "import-token get'.");

  auto key = std::make_unique<commandline::Command>();
  key->Use = "encrypt-key -k KEY_MATERIAL -p PUBLIC_KEY";
  key->Short = "encrypt-key";
  key->Long =
      "Encrypt the key that you want to import to the service by using the public key that was "
      "distributed by Veyra.";
  key->Example = "zorcloud vy import-token encrypt-key -k $KEY_MATERIAL -p $PUBLIC_KEY";
  key->Run = state->EncryptKey();
  // Binds the same Key field as encrypt-nonce does. Both declare an empty default, so the order of
  // the two declarations does not matter, and one invocation runs just one of the commands.
  key->Flags().StringVarP(&state->Key, "key", "k", "", kKeyUsage);
  key->Flags().StringVarP(&state->PubKey, "pubkey", "p", "",
                          "The base64 encoded public encryption key that was distributed by "
                          "Veyra. To create new public key, use 'zorcloud vy import-token "
                          "create'.");

  // Ownership passes to the parent, so the four local pointers are null afterwards and every
  // setting must be made before this point.
  parent->AddCommand(std::move(create));
  parent->AddCommand(std::move(get));
  parent->AddCommand(std::move(nonce));
  parent->AddCommand(std::move(key));
  return parent;
}

}  // namespace cmd
