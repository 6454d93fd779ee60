/*
 * Reads UTF-8 text one code point at a time and builds counting, trimming and quoting on that. The
 * loops here step forward by the size DecodeRune reports, which is at least 1, so malformed bytes
 * cannot stall them. Quote and QuoteChar hand code points to AppendEscapedRune, which writes them
 * through AppendRune if IsPrint accepts them and as escapes if not. QuoteBack falls back to Quote.
 * No state is kept between calls.
 */
#include "framework/commandline/text.h"

#include <fmt/format.h>

namespace commandline {

// Does not check `r`: a surrogate or a value above 0x10FFFF would come out as malformed UTF-8.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendRune(std::string& out, char32_t r) {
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

namespace {

// Printable as the quoted forms understand it: everything but control characters, format
// characters, private use, and white space other than the ASCII space.
bool IsPrint(char32_t r) {
  // Must come before the IsSpace test, which would reject the ASCII space too.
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
  // Tested before IsPrint, because the quote and the backslash are printable and would otherwise
  // go out bare. Only the quote in use is escaped, so ' stays as it is inside double quotes.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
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

}  // namespace

// `pos` must be below s.size(), since the first byte is read unchecked.
char32_t DecodeRune(std::string_view s, std::size_t pos, std::size_t& size) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Holds for the failure returns below, so the caller resumes at the very next byte; a cut-off E2
  // 82 yields two U+FFFD.
  size = 1;
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t r = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // pos + need is the index of the last byte required, so equality already means the sequence is
  // cut short.
  if (pos + need >= s.size()) return 0xFFFD;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. E0 80 80 has a valid
  // shape but gives 0, below its minimum of 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  size = need + 1;
  return r;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    DecodeRune(s, i, size);
    ++count;
  }
  return count;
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

// Scans forwards, keeping the end of the last code point that is not space: "a b  " ends at 3.
// Text that is all space leaves `end` at 0 and gives an empty string.
std::string TrimRightSpace(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    const char32_t r = DecodeRune(s, i, size);
    // An invalid byte decodes to U+FFFD, which is not space, so it stays.
    if (!IsSpace(r)) end = i + size;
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
    // The size tells a malformed byte from a genuine U+FFFD, which decodes with size 3 and is
    // printed as itself.
    if (r == 0xFFFD && size == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      continue;
    }
    AppendEscapedRune(out, r, '"');
  }
  out += '"';
  return out;
}

std::string QuoteChar(unsigned char c) {
  std::string out = "'";
  // The byte is taken as a code point, not as UTF-8: 0xE9 comes out as the two-byte form of
  // U+00E9.
  AppendEscapedRune(out, c, '\'');
  out += '\'';
  return out;
}

std::string QuoteBack(std::string_view s) {
  for (std::size_t i = 0, size = 0; i < s.size(); i += size) {
    const char32_t r = DecodeRune(s, i, size);
    // Back quotes allow no escapes, so one unsuitable code point sends the whole string to Quote.
    // Tab is the one control character below the space that may stay.
    const bool bad = (r == 0xFFFD && size == 1) || r == 0xFEFF || r == '`' || r == 0x7F ||
                     (r < ' ' && r != '\t');
    if (bad) return Quote(s);
  }
  return "`" + std::string(s) + "`";
}

}  // namespace commandline
