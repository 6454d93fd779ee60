/*
 * Sends each call for the environment, clock, random bytes, waiting or standard input to a
 * replacement held in a file-level variable, or to the real source when that variable is null or
 * empty. The choice is made anew on every call, so a swap or a reset takes effect from the next
 * one. No lock guards these variables, so they must be set while no other thread is calling
 * through them. The remaining functions work on text alone, apart from the home directory lookup
 * and an in-memory environment with its own mutex.
 */
#include "framework/common/system/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "framework/common/system/platform.h"

namespace sys {
namespace {

Environment* current_environment = nullptr;
std::function<std::chrono::system_clock::time_point()> current_clock;
std::function<bool(unsigned char*, std::size_t)> current_random;
std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> current_sleep;
std::istream* current_in = nullptr;

}  // namespace

std::string HomeDirectory() { return SystemHomeDirectory(); }

// Compares the uid as decimal text and stops at the first match: in "ada:x:1000:1000::/home/ada",
// field 2 equals "1000" and field 5 is returned, even if it is empty.
std::string HomeInPasswd(std::string_view passwd, unsigned long uid) {
  const std::string wanted = std::to_string(uid);
  while (!passwd.empty()) {
    const std::size_t end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and a last line with no newline would be read
    // forever.
    passwd = end == std::string_view::npos ? std::string_view() : passwd.substr(end + 1);
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 7) {
      const std::size_t colon = line.find(':');
      fields[count++] = line.substr(0, colon);
      if (colon == std::string_view::npos) break;
      line.remove_prefix(colon + 1);
    }
    // Six fields are enough, so a line that lacks the shell still counts; shorter lines are
    // skipped.
    if (count >= 6 && fields[2] == wanted) return std::string(fields[5]);
  }
  return {};
}

std::optional<std::string> FakeEnvironment::Lookup(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

bool FakeEnvironment::Set(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
  std::lock_guard lock(mu_);
  vars_[name] = value;
  return true;
}

// Removing a name that is not there also succeeds.
bool FakeEnvironment::Unset(const std::string& name) {
  std::lock_guard lock(mu_);
  vars_.erase(name);
  return true;
}

Environment& env() {
  return current_environment != nullptr ? *current_environment : ProcessEnvironment();
}

void SetEnvironment(Environment* replacement) { current_environment = replacement; }

// An unset variable and one set to empty text look alike here; Lookup tells them apart.
std::string Getenv(const std::string& name) { return env().Lookup(name).value_or(""); }

std::chrono::system_clock::time_point Now() {
  return current_clock ? current_clock() : std::chrono::system_clock::now();
}

void SetClock(std::function<std::chrono::system_clock::time_point()> clock) {
  current_clock = std::move(clock);
}

bool RandomBytes(unsigned char* out, std::size_t size) {
  return current_random ? current_random(out, size) : SystemRandomBytes(out, size);
}

void SetRandom(std::function<bool(unsigned char*, std::size_t)> source) {
  current_random = std::move(source);
}

bool Sleep(std::chrono::nanoseconds duration, const std::atomic<bool>* stop) {
  if (current_sleep) return current_sleep(duration, stop);
  using namespace std::chrono_literals;
  // The steady clock keeps the deadline fixed when the wall clock is changed, and SetClock has no
  // effect on it.
  const auto until = std::chrono::steady_clock::now() + duration;
  if (stop == nullptr) {
    std::this_thread::sleep_until(until);
    return true;
  }
  // Short slices, so that a stop takes effect promptly.
  for (;;) {
    // Tested before the deadline, so a stop already set gives false even for a zero duration.
    if (stop->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - now, 10ms));
  }
}

void SetSleep(std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> sleep) {
  current_sleep = std::move(sleep);
}

std::istream& In() { return current_in != nullptr ? *current_in : StandardIn(); }

void SetIn(std::istream* replacement) { current_in = replacement; }

std::string WindowsHomeRule(std::string_view homedrive, std::string_view homepath,
                            std::string_view userprofile) {
  // "C:" and "\Users\ada" give "C:\Users\ada".
  std::string home = std::string(homedrive) + std::string(homepath);
  if (home.empty()) home = userprofile;
  return home;
}

// Consumes the name from the front, piece by piece: "\msys-1f2e-pty0-to-master" loses "\msys-",
// "1f2e", "-pty", "0" and "-to-master", and must then be empty. A prefix that does not match
// consumes nothing, so alternatives can be tried in turn.
bool IsMsysTerminalPipeName(std::string_view name) {
  const auto take = [&](std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    return true;
  };
  // A run of at least one character from `set`.
  const auto run = [&](std::string_view set) {
    // When all that is left belongs to the set, the search gives npos; the minimum turns that into
    // the remaining length.
    const std::size_t length = std::min(name.find_first_not_of(set), name.size());
    name.remove_prefix(length);
    return length > 0;
  };
  (void)take("\\Device\\NamedPipe");
  if (!take("\\msys-") && !take("\\cygwin-")) return false;
  if (!run("0123456789abcdefABCDEF") || !take("-pty") || !run("0123456789")) return false;
  return (take("-from-master") || take("-to-master")) && name.empty();
}

}  // namespace sys
