/*
 * Creates, lists, fetches and deletes the keys of the caller's instance. For a create request,
 * NewKey validates the members and obtains the material by secure import, plain import or
 * generation; CreateKey stores the key only when all of that succeeded. Handlers hold the state's
 * lock from their first use of an instance until the reply is built, because they work on
 * references and pointers into the stored keys. KeyRecord and KeyCollection shape the bodies of
 * successful replies, and only GetKey asks for the key material to be included.
 */
#include "emulator/keys.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

#include "emulator/crypto.h"
#include "framework/common/base64.h"

namespace emulator {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kSecureImportAlgorithm = "RSAES_OAEP_SHA_256";
// This is also a size RootKeyMaterial accepts, so generated material suits root and standard keys
// alike.
constexpr std::size_t kGeneratedKeySize = 32;
constexpr std::size_t kMaxStandardKeySize = 7500;
constexpr std::size_t kMaxNameLength = 90;
constexpr long long kDefaultLimit = 200;
constexpr long long kMaxLimit = 5000;
constexpr int kStateActive = 1;
constexpr int kStateDestroyed = 5;

// A member that must be text when present.
Checked<std::string> OptionalText(const Json& object, const char* name) {
  auto it = object.find(name);
  // Absent, null and "" all come back as empty text; a caller that must tell them apart looks at
  // the object itself, as NewKey does for "payload".
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Refuse(400, std::string("\"") + name + "\" must be a string");
  return it->get<std::string>();
}

Checked<std::string> Base64Member(const Json& object, const char* name) {
  auto text = OptionalText(object, name);
  if (!text) return text;
  auto bytes = b64::DecodeStd(*text);
  if (!bytes) return Refuse(400, std::string("\"") + name + "\" must be standard base64");
  return *bytes;
}

// Opens a secure import: the payload is the key material under the import token's RSA key,
// and the encrypted nonce proves the sender held that material and the token's nonce.
Checked<std::string> SecureImportMaterial(Context& ctx, Instance& instance, const Json& key) {
  auto algorithm = OptionalText(key, "encryptionAlgorithm");
  if (!algorithm) return std::unexpected(algorithm.error());
  // An absent algorithm reads as empty text and is refused here too, so the member is required.
  if (*algorithm != kSecureImportAlgorithm) {
    return Refuse(400, "\"encryptionAlgorithm\" must be " + std::string(kSecureImportAlgorithm));
  }
  if (!instance.import_token) return Refuse(400, "No import token exists for this instance");
  const ImportToken& token = *instance.import_token;
  // The retrievals left are not checked: with a budget of 1, the GET that fetched the public key
  // has already brought them to 0, and the import must still work.
  if (token.expires <= ctx.Now()) return Refuse(400, "The import token has expired");
  auto encrypted_key = Base64Member(key, "payload");
  if (!encrypted_key) return encrypted_key;
  auto material = RsaOaepDecrypt(token.private_pem, *encrypted_key);
  if (!material) return Refuse(400, "The payload cannot be decrypted with the import token's key");
  // The size is checked before the material serves as the AES key below, which has to be 16, 24 or
  // 32 bytes.
  auto checked = RootKeyMaterial(*material);
  if (!checked) return checked;
  auto iv = Base64Member(key, "iv");
  if (!iv) return iv;
  if (iv->size() != 12) return Refuse(400, "\"iv\" must be the base64 of 12 bytes");
  auto encrypted_nonce = Base64Member(key, "encryptedNonce");
  if (!encrypted_nonce) return encrypted_nonce;
  // The sealed form is ciphertext followed by a 16-byte tag, so a 16-byte nonce arrives as 32
  // bytes. A tag that fails and a nonce that differs give the same refusal.
  auto nonce = AesGcmOpen(*material, *iv, "", *encrypted_nonce);
  if (!nonce || !ConstantTimeEqual(*nonce, token.nonce)) {
    return Refuse(400, "The encrypted nonce does not match the import token's nonce");
  }
  // The token stays in place, so it can serve further imports until it expires or is replaced.
  return *material;
}

// Builds a key from the one resource of a create request. Call with the state's lock held.
Checked<Key> NewKey(Context& ctx, Instance& instance, const Caller& caller, const Json& body) {
  auto resources = body.find("resources");
  // The order matters: the element is looked at only once the member is known to be an array of
  // exactly one.
  if (resources == body.end() || !resources->is_array() || resources->size() != 1 ||
      !(*resources)[0].is_object()) {
    return Refuse(400, "\"resources\" must hold exactly one key");
  }
  const Json& in = (*resources)[0];
  Key key;
  auto name = OptionalText(in, "name");
  if (!name) return std::unexpected(name.error());
  if (name->empty() || name->size() > kMaxNameLength) {
    return Refuse(400, "\"name\" must be 1 to 90 characters long");
  }
  key.name = *name;
  auto description = OptionalText(in, "description");
  if (!description) return std::unexpected(description.error());
  key.description = *description;
  auto type = OptionalText(in, "type");
  if (!type) return std::unexpected(type.error());
  // The type may be left out, but a different one is refused.
  if (!type->empty() && *type != kKeyMediaType) {
    return Refuse(400, "\"type\" must be " + std::string(kKeyMediaType));
  }
  if (auto e = in.find("extractable"); e != in.end() && !e->is_null()) {
    if (!e->is_boolean()) return Refuse(400, "\"extractable\" must be a boolean");
    key.extractable = e->get<bool>();
  }
  auto expiration = OptionalText(in, "expirationDate");
  if (!expiration) return std::unexpected(expiration.error());
  if (!expiration->empty()) {
    auto when = ParseTime(*expiration);
    if (!when) return Refuse(400, "\"expirationDate\" must be an RFC 3339 time");
    if (*when <= ctx.Now()) return Refuse(400, "\"expirationDate\" must lie in the future");
    key.expiration = *when;
  }

  // Any one of these members marks a secure import, even if the others are missing. An incomplete
  // set is then refused instead of the encrypted payload being stored as if it were the key
  // itself.
  bool secure =
      in.contains("encryptedNonce") || in.contains("iv") || in.contains("encryptionAlgorithm");
  auto payload = Base64Member(in, "payload");
  if (!payload) return std::unexpected(payload.error());
  std::string material;
  if (secure) {
    if (key.extractable) return Refuse(400, "Import tokens are only for root keys");
    if (payload->empty() || !in.contains("encryptedNonce") || !in.contains("iv")) {
      return Refuse(400, "A secure import needs \"payload\", \"encryptedNonce\" and \"iv\"");
    }
    auto opened = SecureImportMaterial(ctx, instance, in);
    if (!opened) return std::unexpected(opened.error());
    material = *opened;
    key.imported = true;
  } else if (in.contains("payload")) {
    // This branch depends on the member being present, not on its content, so an empty or null
    // payload is refused rather than quietly replaced by generated material.
    if (key.extractable) {
      if (payload->empty() || payload->size() > kMaxStandardKeySize) {
        return Refuse(400, "The key material of a standard key must be 1 to 7500 bytes long");
      }
      material = *payload;
    } else {
      auto checked = RootKeyMaterial(*payload);
      if (!checked) return std::unexpected(checked.error());
      material = *checked;
    }
    key.imported = true;
  } else {
    auto generated = RandomBytes(kGeneratedKeySize);
    if (!generated) return Refuse(500, generated.error().message);
    material = *generated;
  }

  auto id = NewUuid();
  auto version = NewUuid();
  if (!id || !version) return Refuse(500, "The key ID cannot be made");
  Time now = ctx.Now();
  key.id = *id;
  key.created_by = caller.iam_id;
  key.created = now;
  key.updated = now;
  // A key starts with one version. KeyRecord reads versions.back(), so the list must never be
  // empty.
  key.versions.push_back(KeyVersion{*version, material, now});
  return key;
}

// "limit" and "offset" as decimal numbers within their ranges.
Checked<long long> QueryNumber(const httplib::Request& req, const char* name, long long fallback,
                               long long min, long long max) {
  if (!req.has_param(name)) return fallback;
  std::string text = req.get_param_value(name);
  long long value = 0;
  // from_chars stops at the first character that does not fit, so "20x" fails the test of the end
  // pointer. It accepts no leading space or plus sign, and a number too large for long long sets
  // the error code.
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || err != std::errc() || end != text.data() + text.size() || value < min ||
      value > max) {
    return Refuse(400, std::string("\"") + name + "\" must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

void CreateKey(Context& ctx, const httplib::Request& req, httplib::Response& res,
               const Caller& caller) {
  auto body = JsonBody(req, res);
  if (!body) return;
  // Taken before NewKey, which reads the instance's import token, and kept until the stored key
  // has been turned into a record.
  std::lock_guard lock(ctx.state().mu);
  Instance& instance = ctx.state().instances[caller.instance];
  auto key = NewKey(ctx, instance, caller, *body);
  if (!key) {
    ServiceError(res, key.error());
    return;
  }
  instance.keys.push_back(std::move(*key));
  ctx.Persist();
  // The reply leaves the payload out, even for a standard key.
  SendJson(res, 201,
           KeyCollection(
               OrderedJson::array({KeyRecord(ctx, caller.instance, instance.keys.back(), false)})));
}

void ListKeys(Context& ctx, const httplib::Request& req, httplib::Response& res,
              const Caller& caller) {
  auto limit = QueryNumber(req, "limit", kDefaultLimit, 1, kMaxLimit);
  if (!limit) return ServiceError(res, limit.error());
  auto offset = QueryNumber(req, "offset", 0, 0, std::numeric_limits<int>::max());
  if (!offset) return ServiceError(res, offset.error());
  std::lock_guard lock(ctx.state().mu);
  const auto& keys = ctx.state().instances[caller.instance].keys;
  OrderedJson records = OrderedJson::array();
  // With 450 keys and a limit of 200, offset 400 gives the last 50; an offset at or past the end
  // gives an empty list with status 200, not an error.
  for (auto i = static_cast<std::size_t>(*offset);
       i < keys.size() && records.size() < static_cast<std::size_t>(*limit); ++i) {
    records.push_back(KeyRecord(ctx, caller.instance, keys[i], false));
  }
  SendJson(res, 200, KeyCollection(std::move(records)));
}

void GetKey(Context& ctx, const httplib::Request& req, httplib::Response& res,
            const Caller& caller) {
  std::lock_guard lock(ctx.state().mu);
  auto key = FindKey(ctx, caller, req.matches[1]);
  if (!key) return ServiceError(res, key.error());
  SendJson(res, 200,
           KeyCollection(OrderedJson::array({KeyRecord(ctx, caller.instance, **key, true)})));
}

void DeleteKey(Context& ctx, const httplib::Request& req, httplib::Response& res,
               const Caller& caller) {
  std::lock_guard lock(ctx.state().mu);
  auto key = FindKey(ctx, caller, req.matches[1]);
  if (!key) return ServiceError(res, key.error());
  // The record is built first because the key it describes is gone after the erase below.
  OrderedJson record = KeyRecord(ctx, caller.instance, **key, false);
  // Replaces the active state that KeyRecord wrote.
  record["state"] = kStateDestroyed;
  record["deleted"] = true;
  record["deletionDate"] = FormatTime(ctx.Now());
  record["deletedBy"] = caller.iam_id;
  auto& keys = ctx.state().instances[caller.instance].keys;
  // The ID is captured by copy: erasing shifts the elements, so the key pointer could refer to
  // another key while the comparison is still running.
  std::erase_if(keys, [id = (*key)->id](const Key& k) { return k.id == id; });
  ctx.Persist();
  // The deleted key is described only when the client asks for it; otherwise the reply is an empty
  // 204.
  if (req.get_header_value("Prefer").find("return=representation") != std::string::npos) {
    SendJson(res, 200, KeyCollection(OrderedJson::array({record})));
  } else {
    res.status = 204;
  }
}

}  // namespace

void RegisterKeyRoutes(httplib::Server& server, Context& ctx) {
  using namespace std::placeholders;
  server.Post("/api/v2/keys", ctx.Service(std::bind(CreateKey, std::ref(ctx), _1, _2, _3)));
  server.Get("/api/v2/keys", ctx.Service(std::bind(ListKeys, std::ref(ctx), _1, _2, _3)));
  // The pattern takes exactly one path segment, which the handlers read as matches[1].
  server.Get("/api/v2/keys/([^/]+)", ctx.Service(std::bind(GetKey, std::ref(ctx), _1, _2, _3)));
  server.Delete("/api/v2/keys/([^/]+)",
                ctx.Service(std::bind(DeleteKey, std::ref(ctx), _1, _2, _3)));
}

// For account "abc", instance "i1" and key "k1" this gives
// "crn:v1:emulator:private:veyra:local:a/abc:i1:key:k1".
std::string KeyCrn(const Context& ctx, const std::string& instance, const Key& key) {
  return "crn:v1:emulator:private:veyra:local:a/" + ctx.options().user.account + ":" + instance +
         ":key:" + key.id;
}

OrderedJson KeyRecord(const Context& ctx, const std::string& instance, const Key& key,
                      bool with_payload) {
  // New versions belong at the end of the list, since the last one supplies the material, the
  // version ID and the rotation date.
  const KeyVersion& current = key.versions.back();
  OrderedJson record = {{"id", key.id}, {"name", key.name}};
  if (!key.description.empty()) record["description"] = key.description;
  record["type"] = kKeyMediaType;
  record["algorithmType"] = "AES";
  record["createdBy"] = key.created_by;
  record["creationDate"] = FormatTime(key.created);
  record["lastUpdateDate"] = FormatTime(key.updated);
  // A single version means the key was never rotated, so the date is left out.
  if (!key.extractable && key.versions.size() > 1)
    record["lastRotateDate"] = FormatTime(current.created);
  record["extractable"] = key.extractable;
  if (key.expiration) record["expirationDate"] = FormatTime(*key.expiration);
  // Both conditions are needed: a root key's material is not shown even when the caller asks for
  // the payload.
  if (with_payload && key.extractable) record["payload"] = b64::EncodeStd(current.material);
  record["state"] = kStateActive;
  record["crn"] = KeyCrn(ctx, instance, key);
  record["imported"] = key.imported;
  record["keyVersion"] = {{"id", current.id}, {"creationDate", FormatTime(current.created)}};
  return record;
}

OrderedJson KeyCollection(OrderedJson records) {
  // The total counts the records in this reply, not all keys of the instance. It is read before
  // the records are moved into the body, which would leave nothing to count.
  OrderedJson body = {
      {"metadata", {{"collectionType", kKeyMediaType}, {"collectionTotal", records.size()}}}};
  body["resources"] = std::move(records);
  return body;
}

// Looks only in the caller's instance, so the ID of another instance's key gives 404. Call with
// the state's lock held; the pointer is good only until the lock is released or the instance's
// keys are added to or removed.
Checked<Key*> FindKey(Context& ctx, const Caller& caller, const std::string& id) {
  Key* key = ctx.state().instances[caller.instance].Find(id);
  if (key == nullptr) return Refuse(404, "Key could not be found");
  return key;
}

Checked<std::string> RootKeyMaterial(std::string_view material) {
  // These are the key lengths of AES-128, AES-192 and AES-256; empty material is refused as well.
  if (material.size() != 16 && material.size() != 24 && material.size() != 32) {
    return Refuse(400, "The key material of a root key must be 16, 24 or 32 bytes long");
  }
  return std::string(material);
}

}  // namespace emulator
