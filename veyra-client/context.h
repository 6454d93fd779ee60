// The request context handed to every key service operation: a cancellation signal, the error
// that explains a cancellation, and values looked up by key. The caller owns and cancels it;
// the client only watches it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vy {

/// Keys under which a request context carries values.
enum class ContextKey : std::int32_t {
  /// An Authorization header value that overrides every other source for one request.
  Authorization = 0,
};

/// A cancellable request context. Not copyable: operations refer to the caller's object.
class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  /// A shared context that is never cancelled and carries no values.
  static const Context& Background();

  /// Fires the cancellation signal once; later calls change nothing.
  void Cancel(std::string error = "context canceled");
  /// Whether the signal has fired.
  bool Done() const { return cancelled_.load(); }
  /// The error that explains the cancellation; empty while not cancelled.
  std::string Err() const;

  /// Stores a value under `key` (set it up before handing the context out).
  void SetValue(ContextKey key, std::string value);
  /// The value under `key`, or nothing.
  std::optional<std::string> Value(ContextKey key) const;

  /// The flag an exchange polls to abort as soon as the context is cancelled.
  const std::atomic<bool>& CancelFlag() const { return cancelled_; }

  /// Runs `callback` once when the context is cancelled (at once when it already is);
  /// returns a handle for RemoveOnCancel.
  std::size_t OnCancel(std::function<void()> callback) const;
  /// Forgets a callback that has not run yet.
  void RemoveOnCancel(std::size_t handle) const;

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  std::string error_;
  std::map<ContextKey, std::string> values_;
  mutable std::map<std::size_t, std::function<void()>> callbacks_;
  mutable std::size_t next_handle_ = 1;
};

}  // namespace vy
