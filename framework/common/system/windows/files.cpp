// Files and the session lock on Windows. Every call that takes a path is the wide (UTF-16) form,
// converted here, so nothing depends on the ANSI code page. Errors are turned into the errno
// values the rest of the code words (ENOENT, EACCES, ...), with the C library's texts for them.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/common/system/files.h"
#include "framework/common/system/paths.h"
#include "framework/common/system/platform.h"
#include "framework/common/system/windows/internal.h"

namespace sys {

using windows::Wide;

namespace {

// The errno value that words a Windows error the way the POSIX side words its own.
Errno FromWindows(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

Errno LastError() { return FromWindows(::GetLastError()); }

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A handle closed when its owner goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

}  // namespace

void FileHandle::reset() {
  if (valid()) ::CloseHandle(AsHandle(release()));
}

std::expected<FileStatus, Errno> Stat(const std::string& path) {
  // No access asked for: the file's information only, which also opens a directory.
  Handle file(::CreateFileW(Wide(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(LastError());
  FileStatus status;
  status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.directory && ::GetFileType(file.get()) == FILE_TYPE_DISK;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const std::uint64_t written =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  status.identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index) + ":" +
                    std::to_string(status.size) + ":" + std::to_string(written);
  return status;
}

std::expected<void, Errno> MakeDirectory(const std::string& path, unsigned) {
  // What 0700 gives on POSIX systems: only the user and the system let in, nothing inherited.
  windows::OwnerOnly owner_only;
  if (!::CreateDirectoryW(Wide(path).c_str(), owner_only.Attributes())) {
    return std::unexpected(LastError());
  }
  return {};
}

std::expected<ReadableFile, Errno> ReadableFile::Open(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ReadableFile(Directory{});
  }
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  return ReadableFile(FileHandle(FromHandle(file)));
}

std::expected<std::size_t, Errno> ReadableFile::Read(char* out, std::size_t size) {
  if (directory_) return std::unexpected(EISDIR);
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(AsHandle(handle_.native()), out, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe has gone
    return std::unexpected(LastError());
  }
  return got;
}

std::optional<std::uint64_t> ReadableFile::RegularSize() const {
  if (!handle_.valid() || ::GetFileType(AsHandle(handle_.native())) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(AsHandle(handle_.native()), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, Errno> RemoveFile(const std::string& path) {
  if (!::DeleteFileW(Wide(path).c_str())) return std::unexpected(LastError());
  return {};
}

std::expected<void, ReplaceError> ReplaceContents(const std::string& path, std::string_view data,
                                                  unsigned, bool owner_only) {
  auto failed = [](std::string_view step, Errno err) {
    return std::unexpected(ReplaceError{step, err});
  };
  const std::wstring target = Wide(path);
  // A file we may not write stays as it is, as an in-place write would have left it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failed("open", EACCES);
    Handle existing(::CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing.get() == INVALID_HANDLE_VALUE) return failed("open", LastError());
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    return failed("open", FromWindows(error));
  } else if (error == ERROR_PATH_NOT_FOUND) {
    return failed("open", ENOENT);
  }
  // The renamed file keeps the temporary file's access list. A new file, and one that is to hold
  // secrets, gets the owner-only one (what 0600 and the bits taken from group and others are on
  // POSIX systems); any other existing file keeps its own.
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  windows::OwnerOnly owner_only_descriptor;
  std::vector<unsigned char> kept;
  SECURITY_ATTRIBUTES kept_attributes{sizeof kept_attributes, nullptr, FALSE};
  SECURITY_ATTRIBUTES* security = owner_only_descriptor.Attributes();
  if (exists && !owner_only) {
    DWORD size = 0;
    ::GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    kept.resize(size);
    if (size > 0 &&
        ::GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, kept.data(), size, &size)) {
      kept_attributes.lpSecurityDescriptor = kept.data();
      security = &kept_attributes;
    } else {
      security = nullptr;  // the folder's inherited list, as before the file existed
    }
  }

  // A fresh name beside the file; CREATE_NEW fails rather than open one that exists.
  std::wstring temp;
  HANDLE made = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && made == INVALID_HANDLE_VALUE; ++attempt) {
    unsigned char random[6];
    if (!SystemRandomBytes(random, sizeof random)) return failed("open", EIO);
    std::string suffix;
    for (unsigned char byte : random) suffix += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
    temp = Wide(DirName(path, true) + "\\." + BaseName(path, true) + ".tmp-" + suffix);
    made = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
      return failed("open", LastError());
    }
  }
  if (made == INVALID_HANDLE_VALUE) return failed("open", EEXIST);
  Handle file(made);
  auto fail = [&](std::string_view step, Errno err) {
    ::CloseHandle(file.release());
    ::DeleteFileW(temp.c_str());
    return failed(step, err);
  };
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t left = data.size() - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), data.data() + done, chunk, &wrote, nullptr)) {
      return fail("write", LastError());
    }
    done += wrote;
  }
  if (!::FlushFileBuffers(file.get())) return fail("write", LastError());
  if (!::CloseHandle(file.release())) {
    ::DeleteFileW(temp.c_str());
    return failed("write", LastError());
  }
  // Windows does not replace a file that another process has open, even one that lets others
  // delete it: a command reading the session at that moment makes the replace fail with access
  // denied. Readers hold the file for the moment of one read, so the replace is tried again for
  // a while before it counts as failed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::MoveFileExW(temp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD error = ::GetLastError();
    const bool held_open = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held_open || std::chrono::steady_clock::now() >= until) {
      ::DeleteFileW(temp.c_str());
      return failed("rename", FromWindows(error));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

std::expected<LockFile, Errno> LockFile::Open(const std::string& path, const std::string&) {
  windows::OwnerOnly owner_only;  // for a lock file made here; an existing one keeps its list
  HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              owner_only.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  return LockFile(FileHandle(FromHandle(file)));
}

LockFile::~LockFile() {
  if (!handle_.valid()) return;
  // Unlocked before the close (handle_'s, after this): a lock left to the close is released
  // only some time after it.
  OVERLAPPED at{};
  (void)::UnlockFileEx(AsHandle(handle_.native()), 0, 1, 0, &at);
}

std::expected<bool, Errno> LockFile::TryLock() {
  OVERLAPPED at{};
  if (::LockFileEx(AsHandle(handle_.native()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  return std::unexpected(FromWindows(error));
}

}  // namespace sys
