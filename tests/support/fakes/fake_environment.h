// An environment of a test's own, and the scope that puts it in place of the process's.
#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "framework/common/system/seams.h"

namespace sys {

/// An in-memory environment for tests. Safe to read from several threads (a connection opened
/// ahead reads the trust-store variables on a thread of its own) while a test changes it.
class FakeEnvironment : public Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}
  std::optional<std::string> Lookup(const std::string& name) const override;
  bool Set(const std::string& name, const std::string& value) override;
  bool Unset(const std::string& name) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> vars_;
};

/// Restores an environment seam when a test scope ends.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(Environment& replacement) { SetEnvironment(&replacement); }
  ~ScopedEnvironment() { SetEnvironment(nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

}  // namespace sys
