/*
 * Carries a one-time cancellation signal, its error and keyed values between threads. One mutex
 * guards everything but the atomic flag, which can be polled without it. A callback runs in Cancel
 * or, if registered after that, inside OnCancel itself.
 */
#include "veyra-client/context.h"

#include <utility>

namespace vy {

const Context& Context::Background() {
  static const Context background;
  return background;
}

void Context::Cancel(std::string error) {
  std::map<std::size_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.load()) return;
    error_ = std::move(error);
    cancelled_.store(true);
    // Once the map is emptied, RemoveOnCancel can't stop a callback, which may still run after
    // that call returns.
    callbacks.swap(callbacks_);
  }
  // Outside the lock: a callback may talk to the context again.
  for (auto& [handle, callback] : callbacks) callback();
}

std::string Context::Err() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void Context::SetValue(ContextKey key, std::string value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

std::optional<std::string> Context::Value(ContextKey key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::size_t Context::OnCancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load()) {
      std::size_t handle = next_handle_++;
      callbacks_.emplace(handle, std::move(callback));
      return handle;
    }
  }
  callback();
  // Real handles start at 1, so passing 0 to RemoveOnCancel erases nothing.
  return 0;
}

void Context::RemoveOnCancel(std::size_t handle) const {
  std::lock_guard lock(mutex_);
  callbacks_.erase(handle);
}

}  // namespace vy
