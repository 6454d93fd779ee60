/*
 * Converts keys, key collections and key action bodies between their structs and ordered JSON. A
 * lone key and the keys inside a collection are read through the same field list, so both forms
 * decode alike. Writing inserts members in a fixed order and mostly drops empty ones; a date that
 * cannot be turned into text fails the write.
 */
#include "veyra-client/key.h"

#include "veyra-client/json_fields.h"

namespace vy {
namespace {

// Returns nothing, because the outcome stays with the reader: a caller has to ask `in` for it
// afterwards, as the single-key FromJSON does with Done().
void ReadKeyFields(FieldReader& in, Key& key) {
  in.Text("id", key.ID);
  in.Text("name", key.Name);
  in.Text("description", key.Description);
  in.Text("type", key.Type);
  in.TextList("Tags", key.Tags);
  in.Text("algorithmType", key.AlgorithmType);
  in.Text("createdBy", key.CreatedBy);
  in.Time("creationDate", key.CreationDate);
  in.Bool("extractable", key.Extractable);
  in.Time("expirationDate", key.Expiration);
  in.Text("payload", key.Payload);
  in.Int32("state", key.State);
  in.Text("encryptionAlgorithm", key.EncryptionAlgorithm);
  in.Text("crn", key.CRN);
  in.Text("encryptedNonce", key.EncryptedNonce);
  in.Text("iv", key.IV);
}

}  // namespace

veyra::Result<gojson::Ordered> ToJSON(const Key& key) {
  gojson::Ordered out = gojson::Ordered::object();
  // Holds `out` by reference, so the order of the calls below is the order of the members in the
  // JSON.
  auto text = [&out](const char* name, const std::string& value) {
    if (!value.empty()) out[name] = value;
  };
  text("id", key.ID);
  text("name", key.Name);
  text("description", key.Description);
  text("type", key.Type);
  if (!key.Tags.empty()) out["Tags"] = key.Tags;
  text("algorithmType", key.AlgorithmType);
  text("createdBy", key.CreatedBy);
  if (key.CreationDate) {
    auto when = TimeText(*key.CreationDate);
    // Gives up on the whole key; the members already placed in `out` are discarded with it.
    if (!when) return std::unexpected(when.error());
    out["creationDate"] = *when;
  }
  // Written even when false, so a root key is stated outright.
  out["extractable"] = key.Extractable;
  if (key.Expiration) {
    auto when = TimeText(*key.Expiration);
    if (!when) return std::unexpected(when.error());
    out["expirationDate"] = *when;
  }
  text("payload", key.Payload);
  // State 0 leaves no member, so it looks the same as a state that was never set; 1 gives "state":
  // 1.
  if (key.State != 0) out["state"] = key.State;
  text("encryptionAlgorithm", key.EncryptionAlgorithm);
  text("crn", key.CRN);
  text("encryptedNonce", key.EncryptedNonce);
  text("iv", key.IV);
  return out;
}

veyra::Result<gojson::Ordered> ToJSON(const std::optional<std::vector<Key>>& keys) {
  return ListToJSON(keys);
}

veyra::Result<gojson::Ordered> ToJSON(const Keys& keys) {
  return CollectionToJSON(keys.Metadata.CollectionType, keys.Metadata.NumberOfKeys, keys.KeyList);
}

// Holds no dates, so nothing here reports an error; an entirely empty request gives {} and not
// null.
gojson::Ordered ToJSON(const KeysActionRequest& request) {
  gojson::Ordered out = gojson::Ordered::object();
  if (!request.PlainText.empty()) out["plaintext"] = request.PlainText;
  if (!request.AAD.empty()) out["aad"] = request.AAD;
  if (!request.CipherText.empty()) out["ciphertext"] = request.CipherText;
  if (!request.Payload.empty()) out["payload"] = request.Payload;
  return out;
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Key& key) {
  if (auto ok = ExpectObject(value, "vy.Key"); !ok) return ok;
  // A null counts as success and changes nothing, so a reused `key` keeps its old values.
  if (value.is_null()) return {};
  FieldReader in(value, "Key");
  ReadKeyFields(in, key);
  return in.Done();
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Keys& keys) {
  // The lambda drops the record name, since a key has no nested object to label with it.
  return ReadCollection(
      value, "Keys", "Key", keys.Metadata.CollectionType, keys.Metadata.NumberOfKeys, keys.KeyList,
      [](FieldReader& in, Key& key, std::string_view) { ReadKeyFields(in, key); });
}

veyra::Result<> FromJSON(const gojson::Ordered& value, KeysActionRequest& request) {
  if (auto ok = ExpectObject(value, "vy.KeysActionRequest"); !ok) return ok;
  if (value.is_null()) return {};
  FieldReader in(value, "KeysActionRequest");
  in.Text("plaintext", request.PlainText);
  in.TextList("aad", request.AAD);
  in.Text("ciphertext", request.CipherText);
  in.Text("payload", request.Payload);
  return in.Done();
}

}  // namespace vy
