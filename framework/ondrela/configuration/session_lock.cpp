#include "framework/ondrela/configuration/session_lock.h"

#include <fmt/format.h>

#include <thread>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/system.h"
#include "framework/ondrela/error_kind.h"

namespace configuration {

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
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    auto taken = lock.file_.TryLock();
    if (!taken) {
      return veyra::Fail(
          fmt::format("cannot lock the session lock {}: {}", path, sys::ErrorText(taken.error())),
          ondrela::ErrorKind::Lock);
    }
    if (*taken) return lock;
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
