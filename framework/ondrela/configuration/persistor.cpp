#include "framework/ondrela/configuration/persistor.h"

#include "framework/common/file_helpers/file_helpers.h"

namespace configuration {

bool DiskPersistor::Exists() const { return file_helpers::FileExists(filePath_); }

veyra::Result<> DiskPersistor::Load(DataInterface& data) {
  if (auto made = file_helpers::MkdirAll(file_helpers::DirName(filePath_), 0700); !made)
    return made;
  auto bytes = file_helpers::ReadFile(filePath_);
  if (!bytes) {
    if (bytes.error().kind == veyra::ErrorKind::NotFound) return Save(data);
    return std::unexpected(bytes.error());
  }
  auto decoded = data.Unmarshal(*bytes);
  if (!decoded)
    return veyra::Fail(filePath_ + ": " + decoded.error().message, decoded.error().kind);
  return {};
}

veyra::Result<> DiskPersistor::Save(DataInterface& data) {
  auto bytes = data.Marshal();
  if (!bytes) return std::unexpected(bytes.error());
  // A file that already holds these bytes is left as it is: there is nothing to keep safe, and
  // writing aside, syncing and renaming buys nothing.
  if (auto current = file_helpers::ReadFile(filePath_); current && *current == *bytes) return {};
  return file_helpers::WriteFileAtomic(filePath_, *bytes, 0600, holdsSecrets_);
}

}  // namespace configuration
