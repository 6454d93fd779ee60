// The process's outside world behind replaceable seams: environment variables, the clock, the
// random source, waiting and standard input. Production code reads them through these
// functions; in-process tests swap them for fakes (tests/support/fake_environment.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>

namespace sys {

/// Environment variables of the process (or a fake of them).
class Environment {
 public:
  virtual ~Environment() = default;
  /// The value, or nothing when the variable is not set.
  virtual std::optional<std::string> Lookup(const std::string& name) const = 0;
  /// Sets a variable; false when the platform refuses.
  virtual bool Set(const std::string& name, const std::string& value) = 0;
  /// Removes a variable; false when the platform refuses.
  virtual bool Unset(const std::string& name) = 0;
};

/// The environment in use: the real process environment unless a test replaced it.
Environment& env();
/// Replaces the environment in use (nullptr restores the real one). The caller keeps ownership.
void SetEnvironment(Environment* replacement);
/// The value of a variable, empty text when unset.
std::string Getenv(const std::string& name);

/// The current wall-clock time.
std::chrono::system_clock::time_point Now();
/// Replaces the clock (an empty function restores the real one).
void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

/// Fills `size` bytes at `out` from a cryptographic random source; false on failure.
bool RandomBytes(unsigned char* out, std::size_t size);
/// Replaces the random source (an empty function restores the real one).
void SetRandom(std::function<bool(unsigned char*, std::size_t)> source);

/// Waits for `duration`, ending early when `stop` (if given) turns true; false when it ended
/// early.
bool Sleep(std::chrono::nanoseconds duration, const std::atomic<bool>* stop = nullptr);
/// Replaces the wait (an empty function restores the real one).
void SetSleep(std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> sleep);

/// Standard input (or what a test put in its place).
std::istream& In();
/// Replaces standard input (nullptr restores std::cin). The caller keeps ownership.
void SetIn(std::istream* replacement);

}  // namespace sys
