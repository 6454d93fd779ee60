// Everything the emulator remembers: the token service's signing secret and refresh tokens,
// and per service instance its keys (with every version of a root key's material), rotation
// policies and import token. One mutex guards it all; handlers hold it for their whole
// operation. Optionally mirrored to a JSON file after every change.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/common/error.h"

namespace emulator {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;

/// One version of a root key's material (a standard key has exactly one).
struct KeyVersion {
  std::string id;
  std::string material;
  Time created;
};

/// A key's rotation policy.
struct RotationPolicy {
  int interval_month = 0;
  std::string created_by;
  Time created;
  std::string updated_by;
  Time updated;
};

/// A key of one instance.
struct Key {
  std::string id;
  std::string name;
  std::string description;
  bool extractable = false;  ///< true: a standard key
  bool imported = false;
  std::string created_by;
  Time created;
  Time updated;
  std::optional<Time> expiration;
  std::vector<KeyVersion> versions;  ///< oldest first; the last one is current
  std::optional<RotationPolicy> policy;
};

/// The import token of an instance: a transport key pair and a nonce.
struct ImportToken {
  std::string id;
  Time created;
  Time expires;
  int max_retrievals = 0;
  int remaining_retrievals = 0;
  std::string private_pem;
  std::string public_pem;
  std::string nonce;
};

/// A service instance, made on first use.
struct Instance {
  std::vector<Key> keys;  ///< in creation order
  std::optional<ImportToken> import_token;

  /// The key with that ID, or null.
  Key* Find(const std::string& id);
};

/// The whole remembered state.
struct State {
  std::mutex mu;
  std::string signing_key;                     ///< signs access tokens
  std::map<std::string, Time> refresh_tokens;  ///< live refresh token -> its expiry
  std::map<std::string, Instance> instances;   ///< by instance ID (lower case)

  /// The state as JSON (secrets included: the file is private to its owner).
  nlohmann::ordered_json ToJson() const;
  /// Replaces the state with what `json` holds.
  veyra::Result<void> FromJson(const nlohmann::json& json);
};

/// Mirrors the state to a file: loads it at start, saves it after changes.
class StateFile {
 public:
  explicit StateFile(std::string path) : path_(std::move(path)) {}
  /// Loads the file into `state` when it exists; a file that cannot be parsed is an error
  /// (and is then never overwritten, since the emulator does not start).
  veyra::Result<void> Load(State& state) const;
  /// Writes the state beside the file and renames it into place, permission bits 0600.
  veyra::Result<void> Save(const State& state) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// RFC 3339 text in UTC, with milliseconds when they are not zero.
std::string FormatTime(Time t);
/// Parses RFC 3339 text.
veyra::Result<Time> ParseTime(const std::string& text);

}  // namespace emulator
