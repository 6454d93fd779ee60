// What every fuzz target shares: how a target is declared, and a check that stops the process
// with the failed condition when a round trip does not hold.
//
// VEYRA_FUZZ_TARGET(name) { ... } declares a target. In a libFuzzer program (one target each,
// VEYRA_FUZZ_ENGINE defined) it is the engine's entry point; in the ordinary suite every target
// registers itself under its name with the one replay program, which runs the target named on
// its command line over that target's corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef VEYRA_FUZZ_ENGINE
#define VEYRA_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
using FuzzTarget = int (*)(const std::uint8_t* data, std::size_t size);
/// Adds a target to the replay program's table; returns true (for a static initialiser).
bool RegisterFuzzTarget(const char* name, FuzzTarget target);
#define VEYRA_FUZZ_TARGET(name)                                                         \
  static int FuzzTarget_##name(const std::uint8_t* data, std::size_t size);             \
  [[maybe_unused]] static const bool fuzz_target_registered_##name =                    \
      RegisterFuzzTarget(#name, FuzzTarget_##name);                                     \
  static int FuzzTarget_##name(const std::uint8_t* data, std::size_t size)
#endif

inline std::string_view FuzzText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Aborts (a finding) when `cond` is false.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);     \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
