// Coverage for libFuzzer from a GCC build. GCC instruments every basic block with a call to
// __sanitizer_cov_trace_pc() (-fsanitize-coverage=trace-pc); libFuzzer reads coverage from
// 8-bit counters with a table of PCs. This turns the first into the second: each calling PC is
// hashed into a fixed table of counters that is registered with libFuzzer before main runs.
// (libFuzzer's own trace-pc entry, which only refuses, is weakened in the copy of its library
// that the build links; see tests/fuzz/CMakeLists.txt.)
#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* pcs_begin, const std::uintptr_t* pcs_end);
}

namespace {

constexpr std::size_t kGccCoverageSlots = std::size_t{1} << 18;
std::uint8_t gcc_coverage_counters[kGccCoverageSlots];
// Pairs of (PC, flags), as libFuzzer's table is laid out; a slot's PC is noted on its first hit.
std::uintptr_t gcc_coverage_pcs[2 * kGccCoverageSlots];

__attribute__((constructor)) void RegisterGccCoverage() {
  __sanitizer_cov_8bit_counters_init(gcc_coverage_counters,
                                     gcc_coverage_counters + kGccCoverageSlots);
  __sanitizer_cov_pcs_init(gcc_coverage_pcs, gcc_coverage_pcs + 2 * kGccCoverageSlots);
}

}  // namespace

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::size_t slot = ((pc >> 4) ^ (pc >> 20) ^ pc) % kGccCoverageSlots;
  gcc_coverage_pcs[2 * slot] = pc;
  std::uint8_t& counter = gcc_coverage_counters[slot];
  counter = static_cast<std::uint8_t>(counter + 1 + (counter == 255));
}

// GCC also reports floating-point comparisons (trace-cmp), which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
