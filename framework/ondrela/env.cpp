/*
 * Reads settings through ordered lists of environment variable names and turns two of them into
 * typed answers, a time limit and a trace flag. No value is kept here, so each call looks the
 * variables up again. The Env constants are built at run time during static initialization, so
 * another file's static initializers must not count on them being ready.
 */
#include "framework/ondrela/env.h"

#include <charconv>

#include "framework/common/strconv/strconv.h"
#include "framework/common/system/seams.h"

namespace ondrela {

std::string Env::Get() const {
  for (const auto& name : names_) {
    std::string value = sys::Getenv(name);
    // A variable set to the empty text counts as unset, so the older name is consulted next.
    if (!value.empty()) return value;
  }
  return {};
}

veyra::Result<> Env::Set(const std::string& value) const {
  for (const auto& name : names_) {
    // Names written before a failure keep the new value; there is no rollback.
    if (!sys::env().Set(name, value)) return veyra::Fail("setenv: invalid argument");
  }
  return {};
}

Env newEnv(std::vector<std::string> names) { return Env(std::move(names)); }

std::chrono::seconds HTTPTimeLimit() {
  constexpr long long kMostSeconds = 365LL * 24 * 3600;
  const std::string text = EnvHTTPTimeout.Get();
  long long seconds = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, seconds);
  // The whole text must be a number: "45" gives 45 seconds, while "30s" stops at the s, "+5" does
  // not parse and an overflowing number sets ec, so these give the default.
  if (text.empty() || ec != std::errc() || stop != end || seconds <= 0 || seconds > kMostSeconds) {
    return kDefaultHTTPTimeLimit;
  }
  return std::chrono::seconds(seconds);
}

bool TraceOn() { return strconv::IsOnWord(EnvTrace.Get()); }

const Env EnvTrace = newEnv({"ZORCLOUD_TRACE", "ONDRELA_TRACE"});
const Env EnvColor = newEnv({"ZORCLOUD_COLOR", "ONDRELA_COLOR"});
const Env EnvVersionCheck = newEnv({"ZORCLOUD_VERSION_CHECK", "ONDRELA_VERSION_CHECK"});
const Env EnvAnalytics = newEnv({"ZORCLOUD_ANALYTICS", "ONDRELA_ANALYTICS"});
const Env EnvHTTPTimeout = newEnv({"ZORCLOUD_HTTP_TIMEOUT", "ONDRELA_HTTP_TIMEOUT"});
const Env EnvAPIKey = newEnv({"ZORCLOUD_API_KEY", "ONDRELA_API_KEY"});
const Env EnvConfigHome = newEnv({"ZORCLOUD_HOME", "ONDRELA_HOME"});
const Env EnvConfigDir = newEnv({"ZORCLOUD_CONFIG_HOME"});
const Env EnvCLIName = newEnv({"ZORCLOUD_CLI", "ONDRELA_CLI"});
const Env EnvPluginNamespace = newEnv({"ZORCLOUD_PLUGIN_NAMESPACE", "ONDRELA_PLUGIN_NAMESPACE"});

}  // namespace ondrela
