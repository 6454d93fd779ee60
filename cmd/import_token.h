// `vy import-token` and its sub-commands create, get, encrypt-nonce and encrypt-key, which
// prepare a root key for secure import: the service hands out a transport key and a nonce,
// the user seals the nonce with the key material and encrypts the material with the transport
// key, and `vy create` sends all three.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "framework/commandline/command.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// The state the import-token commands of one tree share: option values and the client that
/// the pre-run step of create and get builds. Held by a shared_ptr: each Runnable keeps it.
struct ImportTokenCommand : std::enable_shared_from_this<ImportTokenCommand> {
  using Runnable = commandline::Command::RunFunc;

  vy::ImportTokenCreateRequest ImportTokenCreateRequest;  ///< bound to create's options
  std::string Key;     ///< key material (base64) of encrypt-nonce and encrypt-key
  std::string Nonce;   ///< nonce (base64) of encrypt-nonce
  std::string Iv;      ///< no option sets it: EncryptNonce always makes a fresh IV
  std::string PubKey;  ///< transport key (base64) of encrypt-key
  std::unique_ptr<vy::API> api;
  const vy::Context* ctx = nullptr;
  std::string instanceID;  ///< the checked instance ID the pre-run step built `api` for

  /// Checks the instance, finds the endpoint and builds the client (kExitFailure,
  /// kExitImportTokenEndpoint, kExitImportTokenClient).
  Runnable PreRun(Context context);
  /// Asks the service for an import token and prints its table (kExitImportTokenCreate on failure).
  Runnable CreateImportToken();
  /// Fetches the token's transport key and nonce and prints them as JSON (kExitImportTokenGet
  /// on failure).
  Runnable GetTransportKey();
  /// Seals the nonce under the key material and prints the sealed nonce and IV.
  Runnable EncryptNonce();
  /// Encrypts the key material under the transport key and prints it.
  Runnable EncryptKey();
  /// Prints the table of import-token records.
  void PrintImportToken(const std::vector<vy::ImportTokenMetadata>& records);
};

}  // namespace cmd
