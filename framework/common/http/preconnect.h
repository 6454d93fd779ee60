// Connections opened ahead of their first request (http::Preconnect): each is opened on a
// thread of its own and waits in a register, under the key of its route, for the first request
// that takes it. Included by the client's own sources only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/common/http/connection.h"

namespace http::detail {

/// A connection being opened ahead of its request.
struct Warm {
  std::string key;
  std::mutex mu;
  std::condition_variable opened;
  bool done = false;                 ///< opening has ended, one way or the other
  std::unique_ptr<Connection> conn;  ///< the connection, open once `done` unless it failed
  std::optional<Cause> failure;      ///< why opening it failed
  /// Set when nobody will take the connection any more: opening it stops at once.
  std::atomic<bool> abandoned{false};
};

/// The connection opened ahead for `key`, taken out of the register so that only one request
/// uses it; null when there is none.
std::shared_ptr<Warm> TakeWarm(const std::string& key);

/// Waits, within `limits`, for `warm` to be open: the connection, or why there is none.
std::expected<std::unique_ptr<Connection>, Cause> AwaitWarm(Warm& warm, const Limits& limits);

}  // namespace http::detail
