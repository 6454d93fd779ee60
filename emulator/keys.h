// The key resources: creating generated and imported keys (plainly or through a secure
// import checked against the instance's import token), listing, reading and deleting.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "emulator/context.h"
#include "emulator/errors.h"
#include "emulator/state.h"

namespace emulator {

/// The media type of a key and of a key collection.
inline constexpr std::string_view kKeyMediaType = "application/vnd.zor.kms.key+json";

/// Registers POST and GET /api/v2/keys, and GET and DELETE /api/v2/keys/{id}.
void RegisterKeyRoutes(httplib::Server& server, Context& ctx);

/// The key's record as the service shows it; standard keys carry their material as "payload"
/// only when `with_payload` (a read of the one key).
nlohmann::ordered_json KeyRecord(const Context& ctx, const std::string& instance, const Key& key,
                                 bool with_payload);

/// A key collection body holding `records`.
nlohmann::ordered_json KeyCollection(nlohmann::ordered_json records);

/// The key's CRN within the instance.
std::string KeyCrn(const Context& ctx, const std::string& instance, const Key& key);

/// The key with the ID in the request's path, or a 404 refusal. Call with the state's lock held.
Checked<Key*> FindKey(Context& ctx, const Caller& caller, const std::string& id);

/// Checks that AES key material has a size the service accepts for root keys (16, 24, 32 bytes).
Checked<std::string> RootKeyMaterial(std::string_view material);

}  // namespace emulator
