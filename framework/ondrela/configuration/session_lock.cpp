#include "framework/ondrela/configuration/session_lock.h"

#include <fmt/format.h>

#include <atomic>
#include <utility>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/files.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/error_kind.h"

namespace configuration {
namespace {

// "60 seconds", "1 second", or milliseconds for a wait shorter than a second.
std::string Waited(std::chrono::milliseconds wait) {
  if (wait < std::chrono::seconds(1)) return fmt::format("{} ms", wait.count());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

// The session locks this process holds (one at most, in practice).
std::atomic<int> held_locks{0};

}  // namespace

SessionLock::SessionLock(SessionLock&& other) noexcept
    : file_(std::move(other.file_)), taken_(std::exchange(other.taken_, false)) {}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  if (this != &other) {
    if (taken_) --held_locks;
    file_ = std::move(other.file_);
    taken_ = std::exchange(other.taken_, false);
  }
  return *this;
}

SessionLock::~SessionLock() {
  if (taken_) --held_locks;
}

void SessionLock::markTaken() {
  taken_ = true;
  ++held_locks;
}

bool SessionLockHeld() { return held_locks.load() > 0; }

veyra::Result<SessionLock> LockSession(const std::string& hostFile,
                                       std::chrono::milliseconds wait) {
  const std::string path = hostFile + ".lock";
  if (auto made = file_helpers::MkdirAll(file_helpers::DirName(hostFile), 0700); !made) {
    return std::unexpected(made.error());
  }
  auto file = sys::LockFile::Open(path, file_helpers::DirName(hostFile));
  if (!file) {
    return veyra::Fail(
        fmt::format("cannot open the session lock {}: {}", path, sys::ErrorText(file.error())),
        ondrela::ErrorKind::Lock);
  }
  SessionLock lock(std::move(*file));
  // The wait is the sum of the pauses (through the system's replaceable wait), so a test can
  // let a whole wait pass at once.
  std::chrono::milliseconds waited{0};
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    auto taken = lock.file_.TryLock();
    if (!taken) {
      return veyra::Fail(
          fmt::format("cannot lock the session lock {}: {}", path, sys::ErrorText(taken.error())),
          ondrela::ErrorKind::Lock);
    }
    if (*taken) {
      lock.markTaken();
      return lock;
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
