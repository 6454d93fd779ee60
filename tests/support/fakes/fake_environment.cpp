/*
 * Keeps a test's variables in a map, with one mutex held around each lookup and change, so that
 * other threads can read while the test writes.
 */
#include "tests/support/fakes/fake_environment.h"

namespace sys {

std::optional<std::string> FakeEnvironment::Lookup(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

bool FakeEnvironment::Set(const std::string& name, const std::string& value) {
  // As with setenv, an empty name or one with "=" is refused, since NAME=value text could not hold
  // it.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  std::lock_guard lock(mu_);
  vars_[name] = value;
  return true;
}

bool FakeEnvironment::Unset(const std::string& name) {
  std::lock_guard lock(mu_);
  vars_.erase(name);
  return true;
}

}  // namespace sys
