#include "framework/ondrela/configuration/session_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/ondrela/error_kind.h"

namespace configuration {

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

SessionLock::~SessionLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

veyra::Result<SessionLock> LockSession(const std::string& hostFile,
                                       std::chrono::milliseconds wait) {
  const std::string path = hostFile + ".lock";
  if (auto made = file_helpers::MkdirAll(file_helpers::DirName(hostFile), 0700); !made) {
    return std::unexpected(made.error());
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return veyra::Fail(
        fmt::format("cannot open the session lock {}: {}", path, std::strerror(errno)),
        ondrela::ErrorKind::Lock);
  }
  SessionLock lock(fd);
  // Run by root in another user's configuration directory, the lock file is given to that user,
  // as the configuration file keeps its owner: a lock file only root can open would make every
  // later refresh of that user fail.
  struct stat dir {}, file {};
  if (::geteuid() == 0 && ::stat(file_helpers::DirName(hostFile).c_str(), &dir) == 0 &&
      ::fstat(fd, &file) == 0 && (file.st_uid != dir.st_uid || file.st_gid != dir.st_gid)) {
    (void)!::fchown(fd, dir.st_uid, dir.st_gid);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return veyra::Fail(
          fmt::format("cannot lock the session lock {}: {}", path, std::strerror(errno)),
          ondrela::ErrorKind::Lock);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return veyra::Fail(
          fmt::format("another zorcloud command has held the session lock {} for {} seconds; "
                      "try again when it has finished",
                      path, std::chrono::duration_cast<std::chrono::seconds>(wait).count()),
          ondrela::ErrorKind::Lock);
    }
    // Short waits first (a refresh takes milliseconds), longer ones later.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace configuration
