// The display-width table generated at build time by tools/width_gen.
#pragma once

#include <cstdint>
#include <span>

namespace terminal::detail {

/// A run of code points of one width class: 0 zero width, 2 wide, 3 East Asian ambiguous.
/// Code points in no range are narrow.
struct WidthRange {
  char32_t first;
  char32_t last;
  std::uint8_t width_class;
};

/// The ranges, sorted and disjoint.
std::span<const WidthRange> WidthRanges();

}  // namespace terminal::detail
