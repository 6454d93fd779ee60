// Settings of the host that the process environment may override. Each setting has been known
// under two variable names: the current "ZORCLOUD_" one first, the older "ONDRELA_" one second.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "framework/common/error.h"

namespace ondrela {

/// An ordered list of environment-variable names read as one setting.
class Env {
 public:
  Env() = default;
  explicit Env(std::vector<std::string> names) : names_(std::move(names)) {}

  /// The value of the first variable that is set and not empty; empty text otherwise.
  std::string Get() const;
  /// Sets every variable to `value`, in order; stops at the first failure and returns it.
  veyra::Result<> Set(const std::string& value) const;
  /// The variable names, current name first.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

/// An Env over `names`, kept in the order given.
Env newEnv(std::vector<std::string> names);

/// The host's overridable settings, in the order the host sets them up.
extern const Env EnvTrace;
extern const Env EnvColor;
extern const Env EnvVersionCheck;
extern const Env EnvAnalytics;
extern const Env EnvHTTPTimeout;
extern const Env EnvAPIKey;
extern const Env EnvConfigHome;
/// The configuration-directory override has no older name.
extern const Env EnvConfigDir;
extern const Env EnvCLIName;
extern const Env EnvPluginNamespace;

/// The time limit of one exchange with the token service or the key service.
inline constexpr std::chrono::seconds kDefaultHTTPTimeLimit{30};
/// kDefaultHTTPTimeLimit, or the whole number of seconds in EnvHTTPTimeout when that is a
/// positive decimal number of at most one year (anything else is ignored).
std::chrono::seconds HTTPTimeLimit();

/// Whether EnvTrace turns the trace on: a true word (1, t, true, y, yes, on, any case).
bool TraceOn();

}  // namespace ondrela
