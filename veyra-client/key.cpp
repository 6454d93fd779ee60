/*
 * Converts keys, key collections and action bodies between records and ordered JSON. Writing goes
 * from the envelope down to the single key, and the first time value that cannot be expressed ends
 * it with an error. Reading uses a FieldReader for each object: a mismatch is noted, the remaining
 * fields are still filled, and the error comes out at the end through Done. A record may therefore
 * be partly filled when FromJSON fails.
 */
#include "veyra-client/key.h"

#include <fmt/format.h>

#include "veyra-client/json_fields.h"

namespace vy {
namespace {

// Shared by the single-key and the collection reader, so both accept the same members. Mismatches
// stay in `in`, and the caller has to collect them with Done.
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
  // Leaves an empty text out, so a reader of this JSON cannot tell an empty text from one that was
  // not set.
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
    // A year such as 10000 fails the whole key; the date is not silently dropped.
    if (!when) return std::unexpected(when.error());
    out["creationDate"] = *when;
  }
  // Written even when false, unlike the empty texts around it, because false has a meaning of its
  // own: a root key.
  out["extractable"] = key.Extractable;
  if (key.Expiration) {
    auto when = TimeText(*key.Expiration);
    if (!when) return std::unexpected(when.error());
    out["expirationDate"] = *when;
  }
  text("payload", key.Payload);
  if (key.State != 0) out["state"] = key.State;
  text("encryptionAlgorithm", key.EncryptionAlgorithm);
  text("crn", key.CRN);
  text("encryptedNonce", key.EncryptedNonce);
  text("iv", key.IV);
  return out;
}

veyra::Result<gojson::Ordered> ToJSON(const std::optional<std::vector<Key>>& keys) {
  // No list becomes null, while an empty list becomes []; the collection reader keeps the two
  // apart in the same way.
  if (!keys) return gojson::Ordered(nullptr);
  gojson::Ordered out = gojson::Ordered::array();
  for (const Key& key : *keys) {
    auto one = ToJSON(key);
    if (!one) return one;
    out.push_back(std::move(*one));
  }
  return out;
}

veyra::Result<gojson::Ordered> ToJSON(const Keys& keys) {
  auto list = ToJSON(keys.KeyList);
  if (!list) return list;
  gojson::Ordered metadata = gojson::Ordered::object();
  metadata["collectionType"] = keys.Metadata.CollectionType;
  // The count is written as the caller set it and is not derived from the length of KeyList.
  metadata["collectionTotal"] = keys.Metadata.NumberOfKeys;
  gojson::Ordered out = gojson::Ordered::object();
  out["metadata"] = std::move(metadata);
  out["resources"] = std::move(*list);
  return out;
}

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
  if (value.is_null()) return {};
  FieldReader in(value, "Key");
  ReadKeyFields(in, key);
  return in.Done();
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Keys& keys) {
  if (auto ok = ExpectObject(value, "vy.Keys"); !ok) return ok;
  if (value.is_null()) return {};
  FieldReader in(value, "Keys");
  if (const gojson::Ordered* metadata = in.Object("metadata", "vy.KeysMetadata")) {
    FieldReader meta(*metadata, "Keys.metadata");
    meta.Text("collectionType", keys.Metadata.CollectionType);
    meta.Int32("collectionTotal", keys.Metadata.NumberOfKeys);
    // `in` keeps the first error only, so a mismatch in the metadata wins over one found later in
    // the resources.
    in.Note(meta.Done());
  }
  bool null = false;
  const gojson::Ordered* resources = in.Array("resources", "[]vy.Key", &null);
  // Array gives nullptr for an absent and for a null member, and the flag tells them apart: null
  // clears the list, absence keeps what the caller had.
  if (null) keys.KeyList.reset();
  if (resources != nullptr) {
    keys.KeyList.emplace();
    for (const auto& item : *resources) {
      // A fresh key for each item, so members absent here do not inherit values from the item
      // before.
      Key key;
      if (item.is_object()) {
        FieldReader one(item, "Keys.resources");
        ReadKeyFields(one, key);
        in.Note(one.Done());
      } else if (!item.is_null()) {
        in.Note(veyra::Error{fmt::format("json: cannot unmarshal {} into Go struct field "
                                         "Keys.resources of type vy.Key",
                                         JSONKind(item)),
                             veyra::ErrorKind::JSON});
      }
      // A null or mismatched item still adds a default key, so positions match the array: [null,
      // {...}] gives two keys.
      keys.KeyList->push_back(std::move(key));
    }
  }
  return in.Done();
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
