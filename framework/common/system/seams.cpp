// The seams' state and the portable parts of the seam, compiled once on every system.
#include "framework/common/system/seams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "framework/common/system/files.h"
#include "framework/common/system/paths.h"
#include "framework/common/system/platform.h"

namespace sys {
namespace {

// Routes the environment, clock, random source, sleep and input through replaceable globals: a
// call uses the replacement when one is set and the system's own otherwise. Setting a null pointer
// or an empty function brings the system's back. No lock guards these, so replace one only while
// no other thread uses it. An environment or stream is held by bare pointer and must outlive its
// use here.
Environment* current_environment = nullptr;
std::function<std::chrono::system_clock::time_point()> current_clock;
std::function<bool(unsigned char*, std::size_t)> current_random;
std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> current_sleep;
std::istream* current_in = nullptr;

}  // namespace

std::string HomeDirectory() { return SystemHomeDirectory(); }

Environment& env() {
  return current_environment != nullptr ? *current_environment : ProcessEnvironment();
}

void SetEnvironment(Environment* replacement) { current_environment = replacement; }

// An unset variable and an empty one both read as "" here; Lookup on env() can tell them apart.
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
  // A fixed end on the steady clock: neither wall clock changes nor slices that overrun add up to
  // a longer wait.
  const auto until = std::chrono::steady_clock::now() + duration;
  if (stop == nullptr) {
    std::this_thread::sleep_until(until);
    return true;
  }
  // Short slices, so that a stop takes effect promptly.
  for (;;) {
    // Asked before the time, so a stop already set gives false even for a zero duration.
    if (stop->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // With 25 ms left, the slices are about 10, 10 and 5 ms.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - now, 10ms));
  }
}

void SetSleep(std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> sleep) {
  current_sleep = std::move(sleep);
}

std::istream& In() { return current_in != nullptr ? *current_in : StandardIn(); }

void SetIn(std::istream* replacement) { current_in = replacement; }

std::string ErrorText(Errno err) { return std::strerror(err); }

}  // namespace sys
