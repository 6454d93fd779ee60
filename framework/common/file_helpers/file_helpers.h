// Whole-file reads and writes for the configuration files that the host and the plugin share.
//
// Errors carry the file system's own text in the form the host prints it ("open PATH: permission
// denied") and a kind that callers test without parsing: veyra::ErrorKind::Permission, NotFound
// or IO.
#pragma once

#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace file_helpers {

/// The directory part of `path`: "." without a separator, the root's separator for a path right
/// under the root.
std::string DirName(const std::string& path);

/// True when the path has status information, following symbolic links (file or directory).
bool FileExists(const std::string& path);

/// Creates `path` and every missing ancestor with the given permission bits; an existing
/// directory is left alone.
veyra::Result<> MkdirAll(const std::string& path, unsigned mode = 0700);

/// The whole contents of a file.
veyra::Result<std::string> ReadFile(const std::string& path);

/// Replaces the contents of `path` with `data` without ever leaving a half-written file: the
/// bytes go to a temporary file in the same directory, which is then renamed into place. An
/// existing file keeps its permission bits (less those of group and others when `owner_only`:
/// a file that holds secrets is never left readable by them); a new one gets `new_mode`. The
/// directory is not created. A symbolic link is followed, so the link stays and its target is
/// replaced.
veyra::Result<> WriteFileAtomic(const std::string& path, std::string_view data,
                                unsigned new_mode = 0600, bool owner_only = false);

}  // namespace file_helpers
