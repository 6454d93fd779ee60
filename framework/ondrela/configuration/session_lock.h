// One change of the host session at a time, across processes. Exchanging a refresh token spends
// it, so two commands that read the session at once and both exchange its refresh token would
// leave one of them with a token the service refuses. Every process that reads the session in
// order to change it (the token refresh, the host's login and logout) holds an advisory lock on
// "<host file>.lock" (mode 0600, left in place) from the read to the last save.
#pragma once

#include <chrono>
#include <string>

#include "framework/common/error.h"
#include "framework/common/system/files.h"
#include "framework/ondrela/error_kind.h"

namespace configuration {

/// How long a process waits for the session lock by default.
inline constexpr std::chrono::seconds kSessionLockWait{60};

/// A held session lock; released when destroyed (and by the system when the process ends).
class SessionLock {
 public:
  SessionLock() = default;
  SessionLock(SessionLock&& other) noexcept;
  SessionLock& operator=(SessionLock&& other) noexcept;
  ~SessionLock();

  bool held() const { return file_.open(); }

 private:
  friend veyra::Result<SessionLock> LockSession(const std::string&, std::chrono::milliseconds);
  explicit SessionLock(sys::LockFile file) : file_(std::move(file)) {}
  void markTaken();  // the lock is this process's from now on
  sys::LockFile file_;
  bool taken_ = false;
};

/// Whether this process holds the session lock now (a SessionLock that holds it exists).
bool SessionLockHeld();

/// Takes the exclusive lock beside `hostFile` ("<hostFile>.lock"), creating the directory (0700)
/// and the lock file (0600) when missing, and waiting at most `wait` for another holder. Fails
/// with a text that names the lock file and says why (kind ondrela::ErrorKind::Lock).
veyra::Result<SessionLock> LockSession(const std::string& hostFile,
                                       std::chrono::milliseconds wait = kSessionLockWait);

}  // namespace configuration
