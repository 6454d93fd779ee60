#include "framework/common/text/text.h"

#include <fmt/format.h>

namespace text {
namespace {

// Length of the valid UTF-8 sequence at the start of `s` (its code point in `rune`), or 0.
std::size_t Utf8SequenceAt(std::string_view s, char32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, rune = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, rune = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return length;
}

// Length of a colour sequence (ESC "[" digits and ";" then "m") at the start of `s`, or 0.
std::size_t ColorSequenceAt(std::string_view s) {
  if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
  for (std::size_t i = 2; i < s.size() && i < 32; ++i) {
    if (s[i] == 'm') return i + 1;
    if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return 0;
  }
  return 0;
}

}  // namespace

bool ValidUTF8(std::string_view bytes) {
  char32_t rune = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceAt(bytes.substr(i), rune);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string EscapeControls(std::string_view bytes, bool keep_colors) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\x1b' && keep_colors) {
      if (std::size_t n = ColorSequenceAt(bytes.substr(i))) {
        out.append(bytes.substr(i, n));
        i += n;
        continue;
      }
    }
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
      ++i;
      continue;
    }
    char32_t rune = 0;
    const std::size_t n = Utf8SequenceAt(bytes.substr(i), rune);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", b);
      ++i;
    } else if (rune >= 0x80 && rune <= 0x9F) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
      i += n;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace text
