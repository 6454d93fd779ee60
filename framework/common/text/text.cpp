/*
 * Walks UTF-8 text one code point at a time to count, check, trim, quote or escape it; the ASCII
 * folding functions compare and change single bytes instead. In the walking loops DecodeRune sets
 * `size` and the loop advances by it, which ends because `size` is at least 1. Quote and QuoteRune
 * share AppendEscapedRune and differ in the quote character they pass, while QuoteBack scans first
 * and falls back to Quote. TrimSpace drops the front and leaves the end to TrimRightSpace. No
 * state is kept between calls.
 */
#include "framework/common/text/text.h"

#include <fmt/format.h>

namespace text {
namespace {

// Printable as Go's quoting understands it: everything but control characters, format
// characters, private use, and white space other than the ASCII space.
bool IsPrintRune(char32_t r) {
  // Must come before the IsSpace test below, which would reject the ASCII space too.
  if (r == ' ') return true;
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD || r == 0xFEFF) return false;
  if (IsSpace(r)) return false;
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) ||
      (r >= 0x2060 && r <= 0x206F) || (r >= 0xFFF9 && r <= 0xFFFB)) {
    return false;
  }
  if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;
  return true;
}

void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  // Tested before IsPrintRune because both characters are printable and would go out bare. Only
  // the active quote is escaped: with '"' passed in, an apostrophe stays as it is.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintRune(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

// Whether the sequence just decoded was a byte that is not UTF-8 (an encoded U+FFFD is three
// bytes long).
bool InvalidByte(char32_t rune, std::size_t size) { return rune == kRuneError && size == 1; }

// Length of a colour sequence (ESC "[" digits and ";" then "m") at the start of `s`, or 0.
// Length of the parameters and final byte of a colour sequence at the front of `s` ("[",
// digits and ";", then "m"), 0 when there is none.
std::size_t ColorParametersAt(std::string_view s) {
  if (s.size() < 2 || s[0] != '[') return 0;
  // The bound caps a sequence at 31 bytes, "[" and "m" included; a longer one counts as none.
  // "[1;31m" returns 6 and the shortest form, "[m", returns 2.
  for (std::size_t i = 1; i < s.size() && i < 31; ++i) {
    if (s[i] == 'm') return i + 1;
    if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return 0;
  }
  return 0;
}

// The Unicode direction controls (the Bidi_Control property): they reorder the text around
// them, so a name could show as another.
bool IsDirectionControl(char32_t r) {
  return r == 0x061C || r == 0x200E || r == 0x200F || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

// Works on single bytes of UTF-8 because the bytes of a multi-byte character are all 0x80 or
// above, never in A to Z.
char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void AppendRune(std::string& out, char32_t r) {
  // Replaced before the length is chosen, so the bytes appended are valid UTF-8 for any input.
  // U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    DecodeRune(s, i, size);
    ++count;
  }
  return count;
}

bool ValidUTF8(std::string_view bytes) {
  for (std::size_t i = 0, size = 0; i < bytes.size(); i += size) {
    const char32_t rune = DecodeRune(bytes, i, size);
    if (InvalidByte(rune, size)) return false;
  }
  return true;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string TrimRightSpace(std::string_view s) {
  // End of the last code point that is not space. The scan runs forward over the whole text
  // because the decoder reads from a lead byte; text of nothing but space leaves this at 0 and
  // returns an empty string.
  std::size_t end = 0;
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    // An invalid byte decodes to U+FFFD, which is not space, so it stays.
    if (!IsSpace(DecodeRune(s, i, size))) end = i + size;
  }
  return std::string(s.substr(0, end));
}

std::string TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t size = 0;
    if (!IsSpace(DecodeRune(s, begin, size))) break;
    begin += size;
  }
  return TrimRightSpace(s.substr(begin));
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    const char32_t r = DecodeRune(s, i, size);
    // Must precede AppendEscapedRune: U+FFFD counts as printable there, so the broken byte would
    // be lost behind a replacement character. The byte FF comes out as \xff.
    if (InvalidByte(r, size)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      continue;
    }
    AppendEscapedRune(out, r, '"');
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t rune) {
  std::string out = "'";
  AppendEscapedRune(out, rune, '\'');
  out += '\'';
  return out;
}

std::string QuoteBack(std::string_view s) {
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    const char32_t r = DecodeRune(s, i, size);
    // A back-quoted form has no escapes, so one such code point sends the whole text to Quote. Tab
    // is the one C0 control allowed; a line feed is not.
    const bool bad =
        InvalidByte(r, size) || r == 0xFEFF || r == '`' || r == 0x7F || (r < ' ' && r != '\t');
    if (bad) return Quote(s);
  }
  return "`" + std::string(s) + "`";
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding never changes a length, so unequal sizes settle it and the loop can index both views.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return true;
}

bool HasPrefixFoldASCII(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

std::string EscapeControls(std::string_view bytes, std::string_view mark) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0, size = 0; i < bytes.size(); i += size) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // With an empty mark this branch is never taken, so ESC falls through to the escaping below.
    // With a mark, ESC, mark, "[31m" is written as ESC, "[31m".
    if (b == '\x1b' && !mark.empty() && bytes.substr(i + 1).starts_with(mark)) {
      const std::string_view rest = bytes.substr(i + 1 + mark.size());
      if (std::size_t n = ColorParametersAt(rest)) {
        out += '\x1b';
        out.append(rest.substr(0, n));
        // `continue` skips DecodeRune, so the step is set here: ESC, the mark and the n bytes just
        // copied. A stale `size` would make the loop resume at the wrong byte.
        size = 1 + mark.size() + n;
        continue;
      }
    }
    const char32_t rune = DecodeRune(bytes, i, size);
    // `b` is the first byte of the code point. In a valid multi-byte character it is above 0x7F,
    // so the two range tests match ASCII controls only; for an invalid byte it is the very byte to
    // print.
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F || InvalidByte(rune, size)) {
      out += fmt::format("\\x{:02x}", b);
    } else if ((rune >= 0x80 && rune <= 0x9F) || IsDirectionControl(rune)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
    } else {
      out.append(bytes.substr(i, size));
    }
  }
  return out;
}

}  // namespace text
