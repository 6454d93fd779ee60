// The key service's key resource as the client reads and writes it, the collection envelope
// that carries keys both ways, and the body of the key actions (wrap, unwrap, rotate).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"

namespace vy {

/// Media type of a key: the collection type of key requests and the type of a new key.
inline constexpr std::string_view kKeyMediaType = "application/vnd.zor.kms.key+json";

/// One key resource; fields in the order they are written.
struct Key {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Type;
  std::vector<std::string> Tags;  ///< written under "Tags"; read from any case of it
  std::string AlgorithmType;
  std::string CreatedBy;
  std::optional<timefmt::Time> CreationDate;
  bool Extractable = false;  ///< false: a root key; true: a standard key
  std::optional<timefmt::Time> Expiration;
  std::string Payload;  ///< key material (or encrypted key material), standard base64
  std::int32_t State = 0;
  std::string EncryptionAlgorithm;
  std::string CRN;
  std::string EncryptedNonce;
  std::string IV;
};

/// Metadata of a key collection.
struct KeysMetadata {
  std::string CollectionType;
  std::int32_t NumberOfKeys = 0;
};

/// The key collection envelope. `KeyList` is the resources list (the envelope's own name is
/// taken by the type); nothing when the body had no list (written back as null).
struct Keys {
  KeysMetadata Metadata;
  std::optional<std::vector<Key>> KeyList;
};

/// Body of a key action and of its reply; every field is left out when empty.
struct KeysActionRequest {
  std::string PlainText;
  std::vector<std::string> AAD;
  std::string CipherText;
  std::string Payload;
};

/// The JSON form of a key (fields in order, empty ones left out as the service expects).
veyra::Result<gojson::Ordered> ToJSON(const Key& key);
/// The JSON form of a key list; nothing is written as null.
veyra::Result<gojson::Ordered> ToJSON(const std::optional<std::vector<Key>>& keys);
veyra::Result<gojson::Ordered> ToJSON(const Keys& keys);
gojson::Ordered ToJSON(const KeysActionRequest& request);

/// Fills a record from JSON; absent members leave fields as they are.
veyra::Result<> FromJSON(const gojson::Ordered& value, Key& key);
veyra::Result<> FromJSON(const gojson::Ordered& value, Keys& keys);
veyra::Result<> FromJSON(const gojson::Ordered& value, KeysActionRequest& request);

}  // namespace vy
