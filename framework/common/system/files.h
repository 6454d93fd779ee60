// Files and the session lock. A failed call gives the errno value that names its reason
// (ENOENT, EACCES, ENOTDIR, ...) on every system, so that callers word it one way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

using Errno = int;

/// The C library's text for an errno value ("No such file or directory").
std::string ErrorText(Errno err);

/// A file the system opened for this process, closed when destroyed: a descriptor on POSIX
/// systems, a HANDLE on Windows, held as the integer either fits in. Both systems' "none" is -1
/// (Windows' INVALID_HANDLE_VALUE).
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      native_ = other.release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  bool valid() const { return native_ != kNone; }
  std::intptr_t native() const { return native_; }
  /// Gives the handle up without closing it.
  std::intptr_t release() {
    const std::intptr_t native = native_;
    native_ = kNone;
    return native;
  }
  /// Closes the handle (if any); nothing is held after.
  void reset();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
};

/// What a path names, symbolic links followed.
struct FileStatus {
  bool directory = false;
  bool regular = false;
  std::uint64_t size = 0;
  /// Differs when the file was replaced or changed since (a text made of the system's file
  /// identity, size and time of change).
  std::string identity;
  /// POSIX: whether the effective user owns it, and whether its group or others may write to
  /// it. Left so on Windows.
  bool owned_by_user = true;
  bool others_may_write = false;
};
std::expected<FileStatus, Errno> Stat(const std::string& path);

/// Creates one directory, only its owner let in (`mode`'s permission bits on POSIX).
std::expected<void, Errno> MakeDirectory(const std::string& path, unsigned mode);

/// A file open for reading (in binary: the bytes as they are); closed when destroyed.
class ReadableFile {
 public:
  static std::expected<ReadableFile, Errno> Open(const std::string& path);
  ReadableFile(ReadableFile&& other) noexcept = default;
  ReadableFile& operator=(ReadableFile&& other) noexcept = default;
  /// Up to `size` bytes into `out`; 0 at the end of the file.
  std::expected<std::size_t, Errno> Read(char* out, std::size_t size);
  /// The size of a regular file; nothing for other kinds.
  std::optional<std::uint64_t> RegularSize() const;

 private:
  explicit ReadableFile(FileHandle handle) : handle_(std::move(handle)) {}
  /// A directory (Windows): opening one succeeds and reading it fails, as read() does on POSIX
  /// systems, so both word the error alike. No handle is held.
  struct Directory {};
  explicit ReadableFile(Directory) : directory_(true) {}
  FileHandle handle_;
  bool directory_ = false;
};

// Names are chosen apart from the Windows API's, whose headers make some of them macros
// (ReplaceFile becomes ReplaceFileA).

/// The step of a replacement that failed ("open", "chmod", "write", "rename") and why.
struct ReplaceError {
  std::string_view step;
  Errno reason = 0;
};
/// Replaces the contents of `path` with `data` without ever leaving a half-written file: the
/// bytes go to a temporary file in the same directory, written through to the disk, which then
/// takes the path's place in one step. An existing file keeps its permission bits (less those
/// of group and others when `owner_only`) and owner; a new one gets `new_mode`. A symbolic link
/// is followed, so the link stays and its target is replaced. A file the user may not write is
/// left as it is ("open", EACCES).
std::expected<void, ReplaceError> ReplaceContents(const std::string& path, std::string_view data,
                                                  unsigned new_mode, bool owner_only);

/// Removes the file `path` names (not a directory).
std::expected<void, Errno> RemoveFile(const std::string& path);

/// An exclusive lock on a lock file, across processes; released when destroyed (and by the
/// system when the process ends).
class LockFile {
 public:
  /// Opens `path`, creating it owner-only when missing. A lock file made by the superuser in
  /// another user's directory `owner_dir` is given to that directory's owner (POSIX); an existing
  /// one is used as it is, never given.
  static std::expected<LockFile, Errno> Open(const std::string& path, const std::string& owner_dir);
  LockFile() = default;
  LockFile(LockFile&& other) noexcept = default;
  LockFile& operator=(LockFile&& other) noexcept = default;
  ~LockFile();
  bool open() const { return handle_.valid(); }
  /// Takes the lock without waiting: true when taken, false when another holds it.
  std::expected<bool, Errno> TryLock();

 private:
  explicit LockFile(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;
};

}  // namespace sys
