// Loading and saving one JSON configuration file (the host's, the CF one, a plugin's settings).
// The persistor moves bytes; the record behind `DataInterface` owns the format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace configuration {

/// A record that can be turned into a configuration file's bytes and back.
class DataInterface {
 public:
  virtual ~DataInterface() = default;
  /// The file's new contents.
  virtual veyra::Result<std::string> Marshal() = 0;
  /// Fills the record from the file's contents.
  virtual veyra::Result<> Unmarshal(std::string_view bytes) = 0;
};

/// Loads and saves a record in one place.
class Persistor {
 public:
  virtual ~Persistor() = default;
  /// True when the file is there.
  virtual bool Exists() const = 0;
  /// Fills `data` from the file; a missing file is created from `data` as it stands.
  virtual veyra::Result<> Load(DataInterface& data) = 0;
  /// Replaces the file with `data`.
  virtual veyra::Result<> Save(DataInterface& data) = 0;
};

/// The persistor over one file on disk. It holds no open file, cache or lock.
class DiskPersistor : public Persistor {
 public:
  /// `holdsSecrets`: the file holds tokens, so every save leaves it readable by its owner only.
  explicit DiskPersistor(std::string filePath, bool holdsSecrets = false)
      : filePath_(std::move(filePath)), holdsSecrets_(holdsSecrets) {}

  bool Exists() const override;
  /// Creates the file's directory (0700) when missing, then reads and decodes the file. A
  /// missing file is written from `data`. A file that is there but cannot be read or decoded
  /// is never overwritten: the error is returned and the bytes stay as they are.
  veyra::Result<> Load(DataInterface& data) override;
  /// Writes the file aside and renames it into place; an existing file keeps its permission
  /// bits (less those of group and others for a file that holds secrets), a new one gets
  /// 0600. The directory is not created.
  veyra::Result<> Save(DataInterface& data) override;

  /// The managed file.
  const std::string& FilePath() const { return filePath_; }
  /// Where a session that could not be saved is kept for the next command: "<file>.pending".
  std::string PendingPath() const;

 private:
  std::optional<std::string> TakePending();
  veyra::Result<> SaveSession(const std::string& bytes);

  std::string filePath_;
  bool holdsSecrets_ = false;
};

}  // namespace configuration
