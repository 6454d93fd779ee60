#include "framework/ondrela/configuration/persistor.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/files.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "framework/ondrela/env.h"

namespace configuration {
namespace {

// What the file's identity is while it is missing.
std::string IdentityOf(const std::string& path) {
  auto st = sys::Stat(path);
  return st ? st->identity : std::string();
}

// A replace that Windows refused because another program holds the file open (an editor, a
// backup, a virus scanner): the new file was written and only its rename into place failed.
bool HeldOpen(const veyra::Error& error) {
  return error.kind == veyra::ErrorKind::Permission && error.message.starts_with("rename ");
}

}  // namespace

std::string DiskPersistor::PendingPath() const { return filePath_ + ".pending"; }

bool DiskPersistor::Exists() const { return file_helpers::FileExists(filePath_); }

veyra::Result<> DiskPersistor::Load(DataInterface& data) {
  if (auto made = file_helpers::MkdirAll(file_helpers::DirName(filePath_), 0700); !made)
    return made;
  std::optional<std::string> pending;
  if (holdsSecrets_ && SessionLockHeld()) pending = TakePending();
  auto bytes = pending ? veyra::Result<std::string>(*pending) : file_helpers::ReadFile(filePath_);
  if (!bytes) {
    if (bytes.error().kind == veyra::ErrorKind::NotFound) return Save(data);
    return std::unexpected(bytes.error());
  }
  auto decoded = data.Unmarshal(*bytes);
  if (!decoded)
    return veyra::Fail(filePath_ + ": " + decoded.error().message, decoded.error().kind);
  return {};
}

// A session that an earlier command could not save (see SaveSession), taken while the session
// lock is held: put into place when the file is still the one it was to replace, dropped when
// the file has changed since (that change is newer). The session to read is given while the
// file is still held open and the pending session could not be put into place either.
std::optional<std::string> DiskPersistor::TakePending() {
  const std::string pending = PendingPath();
  auto text = file_helpers::ReadFile(pending);
  if (!text) return std::nullopt;
  const auto kept = nlohmann::json::parse(*text, nullptr, false);
  if (!kept.is_object() || !kept.contains("replaces") || !kept["replaces"].is_string() ||
      !kept.contains("session") || !kept["session"].is_string()) {
    return std::nullopt;  // not one of ours: left as it is
  }
  const std::string session = kept["session"].get<std::string>();
  if (kept["replaces"].get<std::string>() != IdentityOf(filePath_)) {
    (void)sys::RemoveFile(pending);
    return std::nullopt;
  }
  if (file_helpers::WriteFileAtomic(filePath_, session, 0600, true)) {
    (void)sys::RemoveFile(pending);
    return std::nullopt;
  }
  return session;
}

veyra::Result<> DiskPersistor::Save(DataInterface& data) {
  auto bytes = data.Marshal();
  if (!bytes) return std::unexpected(bytes.error());
  if (holdsSecrets_ && SessionLockHeld()) return SaveSession(*bytes);
  // A file that already holds these bytes is left as it is: there is nothing to keep safe, and
  // writing aside, syncing and renaming buys nothing.
  if (auto current = file_helpers::ReadFile(filePath_); current && *current == *bytes) return {};
  return file_helpers::WriteFileAtomic(filePath_, *bytes, 0600, holdsSecrets_);
}

// The session saved under the session lock. A refresh token is good for one exchange, so new
// tokens must not be lost: while another program holds the file open (Windows does not replace
// such a file), the save is tried again up to the time limit of an exchange. Should it still
// fail, the new session is kept beside the file, with the identity of the file it replaces,
// for the next command to take (TakePending), and the error says so.
veyra::Result<> DiskPersistor::SaveSession(const std::string& bytes) {
  const std::string pending = PendingPath();
  const bool pendingThere = file_helpers::FileExists(pending);
  if (auto current = file_helpers::ReadFile(filePath_);
      current && *current == bytes && !pendingThere) {
    return {};
  }
  const auto until = std::chrono::steady_clock::now() + ondrela::HTTPTimeLimit();
  for (;;) {
    auto written = file_helpers::WriteFileAtomic(filePath_, bytes, 0600, true);
    if (written) {
      if (pendingThere) (void)sys::RemoveFile(pending);  // older than what was just saved
      return {};
    }
    if (!HeldOpen(written.error()) || std::chrono::steady_clock::now() >= until) {
      if (!HeldOpen(written.error())) return written;
      const std::string kept =
          nlohmann::json{{"replaces", IdentityOf(filePath_)}, {"session", bytes}}.dump();
      if (auto aside = file_helpers::WriteFileAtomic(pending, kept, 0600, true); !aside) {
        return veyra::Fail(fmt::format("The session could not be saved: {} is held open by "
                                       "another program ({}), and {}",
                                       filePath_, written.error().message, aside.error().message),
                           written.error().kind);
      }
      return veyra::Fail(fmt::format("The session could not be saved: {} is held open by another "
                                     "program ({}). The new tokens are kept in {}, which the next "
                                     "command takes once {} is free.",
                                     filePath_, written.error().message, pending, filePath_),
                         written.error().kind);
    }
    sys::Sleep(std::chrono::milliseconds(200));
  }
}

}  // namespace configuration
