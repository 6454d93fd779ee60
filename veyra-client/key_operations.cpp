// The client's operations on keys: creation, listing, reading, deletion and key actions.
#include <fmt/format.h>

#include "framework/common/base64.h"
#include "framework/common/secret.h"
#include "veyra-client/client.h"

namespace vy {
namespace {

// A reply that answered with success but left out the value the caller asked for is a failure,
// not an empty value: an empty ciphertext printed as a result would be lost work.
veyra::Error Missing(std::string_view what) {
  return veyra::Error{fmt::format("the service returned no {}", what)};
}

// The first key of a reply that must hold one.
veyra::Result<Key> FirstKey(const Keys& keys) {
  // No list and an empty list both count as no key; keys after the first are ignored.
  if (!keys.KeyList || keys.KeyList->empty()) return veyra::Fail("the service returned no key");
  return keys.KeyList->front();
}

// The record a creation sends: name, key media type, extractable flag and expiration.
Key NewKeyRecord(std::string_view name, const std::optional<timefmt::Time>& expiration,
                 bool extractable) {
  // Fields not set here stay empty, and ToJSON then leaves their members out of the request, apart
  // from the extractable flag.
  Key key;
  key.Name = std::string(name);
  key.Type = std::string(kKeyMediaType);
  key.Extractable = extractable;
  key.Expiration = expiration;
  return key;
}

}  // namespace

// CreateKey and CreateImportedKey both end here: the key is put in a one-element envelope, posted,
// and the first key of the reply is returned. The key is taken by value so that it can be moved
// into the envelope.
veyra::Result<Key> API::postKey(const Context& ctx, Key key) {
  Keys envelope;
  envelope.Metadata.CollectionType = std::string(kKeyMediaType);
  // Has to agree with the single key placed in KeyList below, since ToJSON writes the number as
  // given.
  envelope.Metadata.NumberOfKeys = 1;
  envelope.KeyList = std::vector<Key>{std::move(key)};
  auto body = ToJSON(envelope);
  // An expiration that RFC 3339 cannot express ends the creation here, before anything is sent.
  if (!body) return std::unexpected(body.error());
  Keys reply;
  // A creation sent twice may make two keys.
  auto sent = doHTTPRequest(ctx, Repeat::kAtMostOnce, "POST", "keys", "", nullptr, nullptr, &*body,
                            [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  // Done before the result is looked at, so the body is wiped after a failed request too.
  WipeStrings(*body);  // may hold key material
  if (!sent) return std::unexpected(sent.error());
  return FirstKey(reply);
}

veyra::Result<Key> API::CreateKey(const Context& ctx, std::string_view name,
                                  const std::optional<timefmt::Time>& expiration,
                                  bool extractable) {
  return postKey(ctx, NewKeyRecord(name, expiration, extractable));
}

veyra::Result<Key> API::CreateRootKey(const Context& ctx, std::string_view name,
                                      const std::optional<timefmt::Time>& expiration) {
  // The extractable flag is the one difference between this request and that of a standard key.
  return CreateKey(ctx, name, expiration, false);
}

veyra::Result<Key> API::CreateStandardKey(const Context& ctx, std::string_view name,
                                          const std::optional<timefmt::Time>& expiration) {
  return CreateKey(ctx, name, expiration, true);
}

// An empty payload is left out of the JSON and also rules out the secure import, so the request
// then equals the one CreateKey sends.
veyra::Result<Key> API::CreateImportedKey(const Context& ctx, std::string_view name,
                                          const std::optional<timefmt::Time>& expiration,
                                          std::string_view payload,
                                          std::string_view encrypted_nonce, std::string_view iv,
                                          bool extractable) {
  Key key = NewKeyRecord(name, expiration, extractable);
  key.Payload = std::string(payload);
  // A secure import needs all three; anything less is sent as a plain import.
  if (!payload.empty() && !encrypted_nonce.empty() && !iv.empty()) {
    // Nonce, iv and algorithm travel together: with a nonce but no iv, neither is sent and no
    // algorithm is named. The values are passed on as given; no encryption happens here.
    key.EncryptedNonce = std::string(encrypted_nonce);
    key.IV = std::string(iv);
    key.EncryptionAlgorithm = "RSAES_OAEP_SHA_256";
  }
  return postKey(ctx, std::move(key));
}

veyra::Result<Key> API::CreateImportedRootKey(const Context& ctx, std::string_view name,
                                              const std::optional<timefmt::Time>& expiration,
                                              std::string_view payload,
                                              std::string_view encrypted_nonce,
                                              std::string_view iv) {
  return CreateImportedKey(ctx, name, expiration, payload, encrypted_nonce, iv, false);
}

veyra::Result<Key> API::CreateImportedStandardKey(const Context& ctx, std::string_view name,
                                                  const std::optional<timefmt::Time>& expiration,
                                                  std::string_view payload) {
  // The empty nonce and iv keep the secure-import branch from being taken, so this is always a
  // plain import.
  return CreateImportedKey(ctx, name, expiration, payload, "", "", true);
}

veyra::Result<Keys> API::GetKeys(const Context& ctx, std::int32_t limit, std::int32_t offset) {
  // Zero stands for "no limit given" and is replaced; other values go out unchanged. A call with
  // limit 0 and offset 50 asks for limit=2000 and offset=50.
  if (limit == 0) limit = 2000;
  url::Values query = {
      {"limit", {std::to_string(limit)}},
      {"offset", {std::to_string(offset)}},
  };
  Keys reply;
  auto sent = doHTTPRequest(ctx, Repeat::kIdempotent, "GET", "keys", "", &query, nullptr, nullptr,
                            [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  // The whole envelope is returned, so a reply without keys is a success here, and callers must
  // check KeyList before using it.
  return reply;
}

veyra::Result<Key> API::GetKey(const Context& ctx, std::string_view id) {
  // A single key is also read from a collection envelope, which is why the reply is a Keys and
  // FirstKey picks the result.
  Keys reply;
  auto sent = doHTTPRequest(ctx, Repeat::kIdempotent, "GET", "keys", id, nullptr, nullptr, nullptr,
                            [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  return FirstKey(reply);
}

veyra::Result<std::optional<Key>> API::DeleteKey(const Context& ctx, std::string_view id,
                                                 PreferReturn prefer) {
  auto headers = PreferHeader(prefer);
  // A preference that cannot be turned into a header stops here, before the delete is sent.
  if (!headers) return std::unexpected(headers.error());
  Keys reply;
  // A second delete of a key the first one removed would answer "not found".
  auto sent =
      doHTTPRequest(ctx, Repeat::kAtMostOnce, "DELETE", "keys", id, nullptr, &*headers, nullptr,
                    [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  // A success without a key is a valid outcome for a delete, so it gives an empty optional where
  // GetKey would give an error.
  if (!reply.KeyList || reply.KeyList->empty()) return std::optional<Key>();
  return std::optional<Key>(reply.KeyList->front());
}

// Common path of wrap, unwrap and rotate: the action goes in the query, the request in the body,
// and the reply is read into the same record type. The caller chooses `repeat`, because whether a
// second send does harm depends on the action.
veyra::Result<KeysActionRequest> API::doKeysAction(const Context& ctx, Repeat repeat,
                                                   std::string_view id, std::string_view action,
                                                   const KeysActionRequest& request) {
  url::Values query = {{"action", {std::string(action)}}};
  // No error check is needed: the request holds no times, so this overload returns plain JSON.
  gojson::Ordered body = ToJSON(request);
  KeysActionRequest reply;
  auto sent = doHTTPRequest(ctx, repeat, "POST", "keys", id, &query, nullptr, &body,
                            [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  // Comes before the error check so that both outcomes wipe the body.
  WipeStrings(body);  // plaintext or key material
  if (!sent) return std::unexpected(sent.error());
  return reply;
}

// A null `plaintext` leaves that member out of the body, which is how WrapCreateDEK asks for a new
// data key. A null `aad` has the same effect as an empty list, since ToJSON leaves both out.
veyra::Result<KeysActionRequest> API::wrapIt(const Context& ctx, std::string_view id,
                                             const std::string_view* plaintext,
                                             const std::vector<std::string>* aad) {
  KeysActionRequest request;
  if (plaintext != nullptr) {
    // Checked here so that bad input never reaches the service; the text itself is sent.
    auto decoded = b64::DecodeStd(*plaintext);
    if (!decoded) return std::unexpected(decoded.error());
    // Only the outcome of the decoding matters, so the decoded bytes are wiped at once.
    secret::Wipe(*decoded);
    request.PlainText = std::string(*plaintext);
  }
  if (aad != nullptr) request.AAD = *aad;
  // Wrapping twice gives another ciphertext (or data key) of the same kind: nothing is kept.
  return doKeysAction(ctx, Repeat::kIdempotent, id, "wrap", request);
}

veyra::Result<std::string> API::Wrap(const Context& ctx, std::string_view id,
                                     std::string_view plaintext,
                                     const std::vector<std::string>* aad) {
  // Passing the address, never null, makes wrapIt check the text as base64 before sending it.
  auto reply = wrapIt(ctx, id, &plaintext, aad);
  if (!reply) return std::unexpected(reply.error());
  // Only the ciphertext is returned, so a plaintext in the reply is wiped before either way out.
  secret::Wipe(reply->PlainText);
  if (reply->CipherText.empty()) return std::unexpected(Missing("ciphertext"));
  return reply->CipherText;
}

veyra::Result<KeyActionTexts> API::WrapCreateDEK(const Context& ctx, std::string_view id,
                                                 const std::vector<std::string>* aad) {
  auto reply = wrapIt(ctx, id, nullptr, aad);
  if (!reply) return std::unexpected(reply.error());
  // The texts have to be copied before the wipe below; in the other order the caller would get the
  // wiped plaintext.
  KeyActionTexts texts{reply->PlainText, reply->CipherText};
  secret::Wipe(reply->PlainText);
  if (texts.CipherText.empty()) {
    // Without its wrapped form the data key could not be recovered later, so the copy is wiped as
    // well and the call fails.
    secret::Wipe(texts.PlainText);
    return std::unexpected(Missing("ciphertext"));
  }
  return texts;
}

veyra::Result<KeyActionTexts> API::UnwrapV2(const Context& ctx, std::string_view id,
                                            std::string_view ciphertext,
                                            const std::vector<std::string>* aad) {
  KeysActionRequest request;
  // Unlike the plaintext in wrapIt, the ciphertext is not decoded here first, so malformed text is
  // sent as it is.
  request.CipherText = std::string(ciphertext);
  if (aad != nullptr) request.AAD = *aad;
  auto reply = doKeysAction(ctx, Repeat::kIdempotent, id, "unwrap", request);
  if (!reply) return std::unexpected(reply.error());
  // The rewrapped ciphertext is optional; the plaintext is the point of the operation.
  if (reply->PlainText.empty()) return std::unexpected(Missing("plaintext"));
  // Copied before the reply's own plaintext is wiped. CipherText may be empty here.
  KeyActionTexts texts{reply->PlainText, reply->CipherText};
  secret::Wipe(reply->PlainText);
  return texts;
}

veyra::Result<std::string> API::Unwrap(const Context& ctx, std::string_view id,
                                       std::string_view ciphertext,
                                       const std::vector<std::string>* aad) {
  // UnwrapV2 has already refused an empty plaintext. A rewrapped ciphertext is dropped here, so
  // callers that need it must use UnwrapV2.
  auto reply = UnwrapV2(ctx, id, ciphertext, aad);
  if (!reply) return std::unexpected(reply.error());
  std::string plaintext = reply->PlainText;
  secret::Wipe(reply->PlainText);
  return plaintext;
}

veyra::Result<> API::Rotate(const Context& ctx, std::string_view id, std::string_view payload) {
  KeysActionRequest request;
  // An empty payload is left out by ToJSON, so the rotation is then sent with an empty object as
  // its body.
  request.Payload = std::string(payload);
  // Each rotation sent makes a new version of the key.
  auto reply = doKeysAction(ctx, Repeat::kAtMostOnce, id, "rotate", request);
  if (!reply) return std::unexpected(reply.error());
  // What the reply contains is discarded; callers learn only that the rotation succeeded.
  return {};
}

}  // namespace vy
