// Files and the session lock on POSIX systems (Linux; the calls are those macOS has too, except
// where a comment says otherwise).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/common/system/files.h"
#include "framework/common/system/paths.h"

namespace sys {
void FileHandle::reset() {
  if (valid()) ::close(static_cast<int>(release()));
}

std::expected<FileStatus, Errno> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  FileStatus status;
  status.directory = S_ISDIR(st.st_mode);
  status.regular = S_ISREG(st.st_mode);
  status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // macOS names the time of change st_ctimespec.
  status.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                    std::to_string(st.st_size) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
                    std::to_string(st.st_ctim.tv_nsec);
  status.owned_by_user = st.st_uid == ::geteuid();
  status.others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return status;
}

std::expected<void, Errno> MakeDirectory(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<ReadableFile, Errno> ReadableFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return ReadableFile(FileHandle(fd));
}

std::expected<std::size_t, Errno> ReadableFile::Read(char* out, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_.native()), out, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::optional<std::uint64_t> ReadableFile::RegularSize() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_.native()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, Errno> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, ReplaceError> ReplaceContents(const std::string& path, std::string_view data,
                                                  unsigned new_mode, bool owner_only) {
  auto failed = [](std::string_view step, int err) {
    return std::unexpected(ReplaceError{step, err});
  };
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  mode_t mode = static_cast<mode_t>(new_mode);
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    existed = true;
    mode = st.st_mode & (owner_only ? 07700 : 07777);
    // A file we may not write stays as it is, as an in-place write would have left it.
    if (::access(target.c_str(), W_OK) != 0) return failed("open", errno);
  } else if (errno != ENOENT) {
    return failed("open", errno);
  }

  std::string temp = DirName(target, false) + "/." + BaseName(target, false) + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  FileHandle temp_file(::mkostemp(name.data(), O_CLOEXEC));
  if (!temp_file.valid()) return failed("open", errno);
  const int fd = static_cast<int>(temp_file.native());
  temp.assign(name.data());

  auto fail = [&](std::string_view step, int err) {
    ::unlink(temp.c_str());
    return failed(step, err);
  };
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Only possible for a privileged user; keep the owner the file had.
    (void)!::fchown(fd, st.st_uid, st.st_gid);
  }
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd) != 0) return fail("write", errno);
  if (::close(static_cast<int>(temp_file.release())) != 0) return fail("write", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  return {};
}

std::expected<LockFile, Errno> LockFile::Open(const std::string& path,
                                              const std::string& owner_dir) {
  // Created here (O_EXCL), or an existing name opened as it is: only a file this process made is
  // known to be no other file's second name.
  bool created = false;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 3; ++tries) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno != ENOENT) break;  // ENOENT: removed in between; create it again
  }
  if (fd < 0) return std::unexpected(errno);
  LockFile lock{FileHandle(fd)};
  // Run by root in another user's configuration directory, a lock file root made here is given
  // to that user, as the configuration file keeps its owner: a lock file only root can open would
  // make every later refresh of that user fail. An existing file is used as it is and never
  // given: between the open and any check of it the user can swap names (a hard link to a file
  // of root's, renamed over by another), so what was opened is not known to be a lock file.
  struct stat dir {
  }, file{};
  if (created && ::geteuid() == 0 && ::stat(owner_dir.c_str(), &dir) == 0 &&
      ::fstat(fd, &file) == 0 && (file.st_uid != dir.st_uid || file.st_gid != dir.st_gid)) {
    (void)!::fchown(fd, dir.st_uid, dir.st_gid);
  }
  return lock;
}

// The only descriptor: the lock goes with it.
LockFile::~LockFile() = default;

std::expected<bool, Errno> LockFile::TryLock() {
  for (;;) {
    if (::flock(static_cast<int>(handle_.native()), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return std::unexpected(errno);
  }
}

}  // namespace sys
