/*
 * Serves the wrap, unwrap and rotate actions on a root key, whose versioned material encrypts data
 * keys. HandleAction checks the request, takes the state's lock and looks the key up, then calls
 * Wrap, Unwrap or Rotate with the lock still held. Wrap and Unwrap take their options from the
 * JSON body and meet in Seal and Open, which must agree on the byte layout and the additional
 * data. A ciphertext carries its version's index in the key's list, so versions may be appended
 * but not reordered or removed. Errors come back as Checked values, which HandleAction turns into
 * replies.
 */
#include "emulator/actions.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "emulator/crypto.h"
#include "emulator/errors.h"
#include "emulator/keys.h"
#include "framework/common/base64.h"

namespace emulator {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A wrapped data key is the standard base64 of: "VYW1", the key version's index (4 bytes,
// big-endian), the 12-byte IV, then the AES-GCM ciphertext with its tag. The GCM additional
// data binds the header, the key's ID and every AAD text, so a ciphertext opens only under
// its own key with the same AAD list.
constexpr std::string_view kMagic = "VYW1";
// The magic and the version index; also the offset at which Open finds the IV.
constexpr std::size_t kHeaderSize = 4 + 4;
constexpr std::size_t kIvSize = 12;
// Rotate generates root key material of this length too; 32 bytes make AesGcmSeal use AES-256.
constexpr std::size_t kDataKeySize = 32;
// Counted on the decoded bytes: 7500 of them are 10000 characters of base64.
constexpr std::size_t kMaxPlaintextSize = 7500;
// One text for a malformed ciphertext, an unknown version and a failed authentication, so the
// reply does not tell which it was.
constexpr std::string_view kCorrupt = "The provided ciphertext is invalid or corrupted";

void PutUint32(std::string& out, std::uint32_t v) {
  // Most significant byte first: 258 is appended as the bytes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// Reads four bytes without checking the length; Open makes sure that they are there.
std::uint32_t GetUint32(std::string_view in) {
  std::uint32_t v = 0;
  // Without the cast, a byte of 0x80 or more could be sign-extended and overwrite the higher bits
  // of v.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

std::string Header(std::uint32_t version) {
  std::string header(kMagic);
  PutUint32(header, version);
  return header;
}

// The count and the lengths keep apart lists that join to the same text: "ab", "c" gives 2, 2, ab,
// 1, c, while "a", "bc" gives 2, 1, a, 2, bc. The order of the items matters as well, so unwrap
// needs the list just as wrap had it.
std::string AdditionalData(std::string_view header, const Key& key,
                           const std::vector<std::string>& aad) {
  std::string data(header);
  data += key.id;
  PutUint32(data, static_cast<std::uint32_t>(aad.size()));
  for (const auto& item : aad) {
    PutUint32(data, static_cast<std::uint32_t>(item.size()));
    data += item;
  }
  return data;
}

// `version` is used as an index without a check, so it must exist; the callers pass the newest
// one.
Checked<std::string> Seal(const Key& key, std::uint32_t version,
                          const std::vector<std::string>& aad, std::string_view plaintext) {
  // A new IV for each call, because GCM loses both secrecy and authentication when an IV repeats
  // under the same key, and one version seals many data keys.
  auto iv = RandomBytes(kIvSize);
  if (!iv) return Refuse(500, iv.error().message);
  std::string header = Header(version);
  auto sealed =
      AesGcmSeal(key.versions[version].material, *iv, AdditionalData(header, key, aad), plaintext);
  if (!sealed) return Refuse(500, sealed.error().message);
  // A 32-byte data key gives 8 + 12 + 48 = 68 bytes here, which are 92 characters of base64.
  return b64::EncodeStd(header + *iv + *sealed);
}

// The version travels with the plaintext so that Unwrap can tell whether to wrap it again.
struct Opened {
  std::string plaintext;
  std::uint32_t version = 0;
};

Checked<Opened> Open(const Key& key, const std::vector<std::string>& aad,
                     std::string_view ciphertext) {
  auto bytes = b64::DecodeStd(ciphertext);
  // At least 20 bytes, so that the version and the IV can be cut out below. A tag that is missing
  // or short is left to AesGcmOpen to refuse.
  if (!bytes || bytes->size() < kHeaderSize + kIvSize || !bytes->starts_with(kMagic)) {
    return Refuse(422, std::string(kCorrupt));
  }
  std::string_view view(*bytes);
  std::uint32_t version = GetUint32(view.substr(kMagic.size()));
  // The index comes from the caller and is not yet authenticated here, so it must be checked
  // before it selects a version.
  if (version >= key.versions.size()) return Refuse(422, std::string(kCorrupt));
  // The header goes into the additional data as received, so a changed version index makes the
  // authentication fail even if that version exists.
  auto plaintext = AesGcmOpen(key.versions[version].material, view.substr(kHeaderSize, kIvSize),
                              AdditionalData(view.substr(0, kHeaderSize), key, aad),
                              view.substr(kHeaderSize + kIvSize));
  if (!plaintext) return Refuse(422, std::string(kCorrupt));
  return Opened{std::move(*plaintext), version};
}

// A missing list, null and an empty list all give an empty vector, and so the same additional
// data.
Checked<std::vector<std::string>> AadList(const Json& body) {
  std::vector<std::string> aad;
  auto it = body.find("aad");
  if (it == body.end() || it->is_null()) return aad;
  if (!it->is_array()) return Refuse(400, "\"aad\" must be a list of strings");
  for (const auto& item : *it) {
    if (!item.is_string()) return Refuse(400, "\"aad\" must be a list of strings");
    aad.push_back(item.get<std::string>());
  }
  return aad;
}

// Missing, null and "" all come back as an empty string, and the caller decides what that means:
// Wrap generates a data key, Unwrap refuses, and Rotate looks at whether the key was imported.
Checked<std::string> TextMember(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Refuse(400, std::string("\"") + name + "\" must be a string");
  return it->get<std::string>();
}

OrderedJson VersionRef(const Key& key, std::uint32_t version) {
  return {{"id", key.versions[version].id}};
}

Checked<OrderedJson> Wrap(const Key& key, const Json& body) {
  auto aad = AadList(body);
  if (!aad) return std::unexpected(aad.error());
  auto text = TextMember(body, "plaintext");
  if (!text) return std::unexpected(text.error());
  OrderedJson reply = OrderedJson::object();
  std::string plaintext;
  if (text->empty()) {
    // No plaintext: the service makes the data key and hands it back with its wrapped form.
    auto generated = RandomBytes(kDataKeySize);
    if (!generated) return Refuse(500, generated.error().message);
    plaintext = *generated;
    // Set only for a generated key; a plaintext that the caller sent is not echoed.
    reply["plaintext"] = b64::EncodeStd(plaintext);
  } else {
    auto decoded = b64::DecodeStd(*text);
    if (!decoded) return Refuse(400, "\"plaintext\" must be standard base64");
    if (decoded->size() > kMaxPlaintextSize)
      return Refuse(400, "\"plaintext\" must be at most 7500 bytes");
    plaintext = *decoded;
  }
  // The newest version is the last one. The key must have at least one, or the subtraction would
  // wrap round to a huge index.
  auto current = static_cast<std::uint32_t>(key.versions.size() - 1);
  auto ciphertext = Seal(key, current, *aad, plaintext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  reply["ciphertext"] = *ciphertext;
  reply["keyVersion"] = VersionRef(key, current);
  return reply;
}

Checked<OrderedJson> Unwrap(const Key& key, const Json& body) {
  auto aad = AadList(body);
  if (!aad) return std::unexpected(aad.error());
  auto ciphertext = TextMember(body, "ciphertext");
  if (!ciphertext) return std::unexpected(ciphertext.error());
  if (ciphertext->empty()) return Refuse(400, "\"ciphertext\" is required");
  auto opened = Open(key, *aad, *ciphertext);
  if (!opened) return std::unexpected(opened.error());
  // Names the version that opened the ciphertext, which need not be the newest.
  OrderedJson reply = {{"plaintext", b64::EncodeStd(opened->plaintext)},
                       {"keyVersion", VersionRef(key, opened->version)}};
  auto current = static_cast<std::uint32_t>(key.versions.size() - 1);
  // With three versions and a ciphertext of index 0, the reply names version 0 as keyVersion and
  // adds a ciphertext sealed under index 2. The AAD list stays the same, so the caller can unwrap
  // the new form with the list it already has.
  if (opened->version != current) {
    // Wrapped under an older version: hand back the data key wrapped under the newest one too.
    auto rewrapped = Seal(key, current, *aad, opened->plaintext);
    if (!rewrapped) return std::unexpected(rewrapped.error());
    reply["ciphertext"] = *rewrapped;
    reply["rewrappedKeyVersion"] = VersionRef(key, current);
  }
  return reply;
}

// Whatever can be refused comes before the push_back, so a failed rotation leaves the key as it
// was. Older versions stay in the list, which lets Open still read what they sealed.
Checked<void> Rotate(Context& ctx, Key& key, const Json& body) {
  auto payload = TextMember(body, "payload");
  if (!payload) return std::unexpected(payload.error());
  std::string material;
  if (key.imported) {
    if (payload->empty())
      return Refuse(400, "Rotating an imported key needs new key material in \"payload\"");
    auto decoded = b64::DecodeStd(*payload);
    if (!decoded) return Refuse(400, "\"payload\" must be standard base64");
    auto checked = RootKeyMaterial(*decoded);
    if (!checked) return std::unexpected(checked.error());
    material = *checked;
  } else {
    if (!payload->empty())
      return Refuse(400, "Key material cannot be given for a key that the service generated");
    auto generated = RandomBytes(kDataKeySize);
    if (!generated) return Refuse(500, generated.error().message);
    material = *generated;
  }
  auto version = NewUuid();
  if (!version) return Refuse(500, version.error().message);
  // Read once, so that the new version and the key's update carry the same time.
  Time now = ctx.Now();
  key.versions.push_back(KeyVersion{*version, material, now});
  key.updated = now;
  return {};
}

void HandleAction(Context& ctx, const httplib::Request& req, httplib::Response& res,
                  const Caller& caller) {
  std::string action = req.get_param_value("action");
  if (action != "wrap" && action != "unwrap" && action != "rotate") {
    return ServiceError(res, 400, "Unsupported key action \"" + action + "\"");
  }
  // An action without a body is an action without options.
  std::optional<Json> body = Json::object();
  if (!req.body.empty()) body = JsonBody(req, res);
  // Nothing is written here, as JsonBody was already handed the response.
  if (!body) return;

  // Held until the return, because the key found below belongs to the shared state: Rotate changes
  // it, and Wrap and Unwrap read it. The body is parsed before, outside the lock.
  std::lock_guard lock(ctx.state().mu);
  auto key = FindKey(ctx, caller, req.matches[1]);
  if (!key) return ServiceError(res, key.error());
  if ((*key)->extractable) return ServiceError(res, 422, "Key actions are only for root keys");
  // The end is inclusive: a key is refused from the very instant of its expiration. One without an
  // expiration passes.
  if ((*key)->expiration && *(*key)->expiration <= ctx.Now()) {
    return ServiceError(res, 422, "The key has expired");
  }
  if (action == "rotate") {
    auto rotated = Rotate(ctx, **key, *body);
    if (!rotated) return ServiceError(res, rotated.error());
    // Only rotation changes the state, so wrap and unwrap do not save it. A failed save is logged
    // by Persist, and the reply is still 204.
    ctx.Persist();
    res.status = 204;
    return;
  }
  auto reply = action == "wrap" ? Wrap(**key, *body) : Unwrap(**key, *body);
  if (!reply) return ServiceError(res, reply.error());
  SendJson(res, 200, *reply);
}

}  // namespace

void RegisterActionRoutes(httplib::Server& server, Context& ctx) {
  using namespace std::placeholders;
  // std::ref makes the handler use this very ctx, which must therefore outlive the server's use of
  // it. The group in the pattern is the matches[1] that HandleAction reads.
  server.Post("/api/v2/keys/([^/]+)",
              ctx.Service(std::bind(HandleAction, std::ref(ctx), _1, _2, _3)));
}

}  // namespace emulator
