/*
 * Routes access to the environment, clock, randomness, waiting and standard input through
 * replaceable globals. Each accessor looks at its global on every call and falls back to the real
 * system when none is set, so a swap takes effect from the next call. The globals have no lock, so
 * replacements have to be installed while no other thread uses the accessors. DisableCoreDumps
 * stands apart and acts on the process directly.
 */
#include "framework/common/system.h"

#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace sys {
namespace {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> Lookup(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later setenv or unsetenv may invalidate the pointer from getenv.
    return std::string(value);
  }
  bool Set(const std::string& name, const std::string& value) override {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
  }
  bool Unset(const std::string& name) override { return ::unsetenv(name.c_str()) == 0; }
};

ProcessEnvironment process_environment;
Environment* current_environment = nullptr;
std::function<std::chrono::system_clock::time_point()> current_clock;
std::function<bool(unsigned char*, std::size_t)> current_random;
std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> current_sleep;
std::istream* current_in = nullptr;

bool SystemRandom(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // getrandom may deliver less than asked, so the loop continues behind what it has: after 256
    // of 300 bytes it asks for 44. A signal only causes another try.
    ssize_t got = ::getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::string> FakeEnvironment::Lookup(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

bool FakeEnvironment::Set(const std::string& name, const std::string& value) {
  // Refuses the names that setenv refuses too.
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

Environment& env() {
  return current_environment != nullptr ? *current_environment : process_environment;
}

void SetEnvironment(Environment* replacement) { current_environment = replacement; }

// Unset and set-but-empty look the same here; env().Lookup tells them apart.
std::string Getenv(const std::string& name) { return env().Lookup(name).value_or(""); }

std::chrono::system_clock::time_point Now() {
  return current_clock ? current_clock() : std::chrono::system_clock::now();
}

void SetClock(std::function<std::chrono::system_clock::time_point()> clock) {
  current_clock = std::move(clock);
}

bool RandomBytes(unsigned char* out, std::size_t size) {
  return current_random ? current_random(out, size) : SystemRandom(out, size);
}

void SetRandom(std::function<bool(unsigned char*, std::size_t)> source) {
  current_random = std::move(source);
}

bool Sleep(std::chrono::nanoseconds duration, const std::atomic<bool>* stop) {
  if (current_sleep) return current_sleep(duration, stop);
  using namespace std::chrono_literals;
  // The steady clock keeps the wait independent of wall-clock changes and of a clock installed by
  // SetClock.
  const auto until = std::chrono::steady_clock::now() + duration;
  if (stop == nullptr) {
    std::this_thread::sleep_until(until);
    return true;
  }
  // Short slices, so that a stop takes effect promptly.
  for (;;) {
    // Checked before the deadline, so a stop that is already set gives false even for a zero
    // duration.
    if (stop->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // A 25 ms wait sleeps about 10, 10 and 5 ms. The remainder is taken from the fixed deadline,
    // so oversleeping does not add up.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - now, 10ms));
  }
}

void SetSleep(std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> sleep) {
  current_sleep = std::move(sleep);
}

std::istream& In() { return current_in != nullptr ? *current_in : std::cin; }

void SetIn(std::istream* replacement) { current_in = replacement; }

bool DisableCoreDumps() {
  const rlimit none{0, 0};
  // Stored first so that prctl still runs when the limit is refused. The hard limit drops to 0
  // too, and an unprivileged process cannot raise it again.
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

}  // namespace sys
