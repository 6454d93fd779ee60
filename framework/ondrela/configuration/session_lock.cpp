#include "framework/ondrela/configuration/session_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/system.h"
#include "framework/ondrela/error_kind.h"

namespace configuration {
namespace {

// "60 seconds", "1 second", or milliseconds for a wait shorter than a second.
std::string Waited(std::chrono::milliseconds wait) {
  if (wait < std::chrono::seconds(1)) return fmt::format("{} ms", wait.count());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

}  // namespace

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
  if (fd < 0) {
    return veyra::Fail(
        fmt::format("cannot open the session lock {}: {}", path, std::strerror(errno)),
        ondrela::ErrorKind::Lock);
  }
  SessionLock lock(fd);
  // Run by root in another user's configuration directory, the lock file is given to that user,
  // as the configuration file keeps its owner: a lock file only root can open would make every
  // later refresh of that user fail. An existing file is given only when it can be nothing but
  // a lock file of that directory: a regular, empty file with no other name. A user who made the
  // name a hard link to another file (root's, say) would otherwise be given that file.
  struct stat dir {}, file {};
  if (::geteuid() == 0 && ::stat(file_helpers::DirName(hostFile).c_str(), &dir) == 0 &&
      ::fstat(fd, &file) == 0 && (file.st_uid != dir.st_uid || file.st_gid != dir.st_gid) &&
      (created || (S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_size == 0))) {
    (void)!::fchown(fd, dir.st_uid, dir.st_gid);
  }
  // The wait is the sum of the pauses (through the system's replaceable wait), so a test can
  // let a whole wait pass at once.
  std::chrono::milliseconds waited{0};
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return veyra::Fail(
          fmt::format("cannot lock the session lock {}: {}", path, std::strerror(errno)),
          ondrela::ErrorKind::Lock);
    }
    if (waited >= wait) {
      return veyra::Fail(fmt::format("The session is locked by another zorcloud command: "
                                     "waited {} for {}. Try again when it has finished.",
                                     Waited(wait), path),
                         ondrela::ErrorKind::Lock);
    }
    // Short waits first (a refresh takes milliseconds), longer ones later.
    const auto next = std::min(pause, wait - waited);
    sys::Sleep(next);
    waited += next;
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace configuration
