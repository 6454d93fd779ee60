// The process's outside world behind replaceable seams: environment variables, the clock,
// the random source, waiting and standard input. Production code reads them through these
// functions; in-process tests swap them for fakes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The standard streams.
enum class Stream { kIn = 0, kOut = 1, kErr = 2 };

/// Whether the stream is an interactive terminal: a terminal device on POSIX systems, a console
/// on Windows (where a redirect to NUL is none).
bool IsTerminal(Stream stream);
/// Whether the stream is a console that shows colours only through attribute changes, not
/// escape sequences (the Windows console); POSIX terminals read the sequences themselves.
bool IsAttributeConsole(Stream stream);
/// The attributes of the console behind the stream (Windows' bits; 0 where there is none).
std::uint16_t ConsoleAttributes(Stream stream);
/// Changes the attributes of what is written to the console from now on; false when refused.
bool SetConsoleAttributes(Stream stream, std::uint16_t attributes);
/// Writes UTF-8 text to the console as what it says, whatever the console's code page; false
/// when refused.
bool WriteConsoleText(Stream stream, std::string_view utf8);
/// The console's output code page; 0 where there is no console or no code page (POSIX).
unsigned int ConsoleOutputCodePage();

/// The certificates (DER) of the operating system's own trust stores, where it keeps them apart
/// from files (Windows: the ROOT and CA stores); nothing where trust lives in files (POSIX).
std::optional<std::vector<std::string>> SystemStoreCertificates();

/// Keeps the process's memory, which holds tokens and key material, out of core files: the
/// core size limit becomes 0 and the process is marked not dumpable (which also keeps other
/// processes of the same user from reading its memory through ptrace or /proc). False when the
/// system refused either.
bool DisableCoreDumps();

/// The Windows rule for the user's home directory: HOMEDRIVE followed directly by HOMEPATH (no
/// separator between them; only one of the two set gives that one alone, unchanged); when that is
/// empty, USERPROFILE, which may be empty too.
std::string WindowsHomeRule(std::string_view homedrive, std::string_view homepath,
                            std::string_view userprofile);

/// Restores an environment seam when a test scope ends.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(Environment& replacement) { SetEnvironment(&replacement); }
  ~ScopedEnvironment() { SetEnvironment(nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

}  // namespace sys
