#include "framework/common/file_helpers/file_helpers.h"

#include <cctype>
#include <cerrno>
#include <string>

#include "framework/common/system/files.h"
#include "framework/common/system/paths.h"

namespace file_helpers {
namespace {

// The error text as the host prints it: "OP PATH: reason", the reason in lower case.
std::unexpected<veyra::Error> PathError(std::string_view op, const std::string& path, int err) {
  std::string reason = sys::ErrorText(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  veyra::ErrorKind kind = veyra::ErrorKind::IO;
  if (err == EACCES || err == EPERM) kind = veyra::ErrorKind::Permission;
  if (err == ENOENT) kind = veyra::ErrorKind::NotFound;
  return veyra::Fail(std::string(op) + " " + path + ": " + reason, kind);
}

// What separates a path's elements here: "/", and on Windows the backslash as well.
std::string_view separators() { return sys::PathSeparators(sys::WindowsPaths()); }

}  // namespace

std::string DirName(const std::string& path) { return sys::DirName(path, sys::WindowsPaths()); }

bool FileExists(const std::string& path) { return sys::Stat(path).has_value(); }

veyra::Result<> MkdirAll(const std::string& path, unsigned mode) {
  if (auto st = sys::Stat(path)) {
    if (st->directory) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  // Create the parent first, then this one.
  std::string trimmed = path;
  while (trimmed.size() > 1 && separators().find(trimmed.back()) != std::string_view::npos) {
    trimmed.pop_back();
  }
  auto slash = trimmed.find_last_of(separators());
  if (slash != std::string::npos && slash > 0) {
    std::string parent = trimmed.substr(0, slash);
    if (auto made = MkdirAll(parent, mode); !made) return made;
  }
  if (auto made = sys::MakeDirectory(trimmed, mode); !made) {
    // Lost a race with another creator, or "." / "..": fine when it is a directory now.
    if (auto st = sys::Stat(trimmed); st && st->directory) return {};
    return PathError("mkdir", path, made.error());
  }
  return {};
}

veyra::Result<std::string> ReadFile(const std::string& path) {
  auto file = sys::ReadableFile::Open(path);
  if (!file) return PathError("open", path, file.error());
  std::string data;
  char buffer[8192];
  for (;;) {
    auto got = file->Read(buffer, sizeof buffer);
    if (!got) return PathError("read", path, got.error());
    if (*got == 0) break;
    data.append(buffer, *got);
  }
  return data;
}

veyra::Result<> WriteFileAtomic(const std::string& path, std::string_view data, unsigned new_mode,
                                bool owner_only) {
  if (auto replaced = sys::ReplaceContents(path, data, new_mode, owner_only); !replaced) {
    return PathError(replaced.error().step, path, replaced.error().reason);
  }
  return {};
}

}  // namespace file_helpers
