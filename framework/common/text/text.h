// Text handling shared by every layer: UTF-8 decoding and encoding, the quoted forms in which
// messages show words and values (Go's strconv.Quote and its relatives, since the host and the
// service's established clients are Go programs and users compare their messages), Unicode
// white space, ASCII case folding, and the escaping that keeps text from outside (names,
// service replies, file contents) from acting on a terminal. The rules are small and written
// here by hand because they must match exactly what Go and a terminal do, which no library
// states in one place.
//
// Percent-encoding (path segments, queries, forms) lives with the URL module, whose parser and
// writer share its tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

/// What an invalid UTF-8 sequence decodes to.
inline constexpr char32_t kRuneError = 0xFFFD;

/// Decodes the code point at `pos` (< s.size()) as Go's utf8.DecodeRuneInString does: a stray
/// or cut-off byte, an overlong form, a UTF-16 surrogate and anything above U+10FFFF decode to
/// U+FFFD with a size of 1, so that the caller can tell them from an encoded U+FFFD (size 3).
/// Always inlined: the JSON writer and the width count call it for every code point, and a
/// call per code point made the writer's escaping of non-ASCII text measurably slower.
[[gnu::always_inline]] inline char32_t DecodeRune(std::string_view s, std::size_t pos,
                                                  std::size_t& size) {
  size = 1;
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) return lead;
  // The low six bits of the continuation byte at pos + k, or -1 when there is none.
  const auto cont = [&](std::size_t k) -> int {
    if (pos + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[pos + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (lead >= 0xC2 && lead <= 0xDF) {
    const int c1 = cont(1);
    if (c1 < 0) return kRuneError;
    size = 2;
    return (char32_t(lead & 0x1F) << 6) | char32_t(c1);
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return kRuneError;
    const char32_t r = (char32_t(lead & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
    size = 3;
    return r;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return kRuneError;
    const char32_t r =
        (char32_t(lead & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) | char32_t(c3);
    if (r < 0x10000 || r > 0x10FFFF) return kRuneError;
    size = 4;
    return r;
  }
  return kRuneError;  // a continuation byte, C0, C1 or F5 to FF
}

/// Appends the UTF-8 form of `rune`; a surrogate or a value above U+10FFFF appends U+FFFD.
void AppendRune(std::string& out, char32_t rune);

/// Number of code points in `s`, each invalid byte counting as one.
std::size_t RuneCount(std::string_view s);

/// Whether `bytes` is valid UTF-8: no stray continuation bytes, no overlong forms, no UTF-16
/// surrogates, nothing above U+10FFFF.
bool ValidUTF8(std::string_view bytes);

/// Unicode white space (tab, line feed, vertical tab, form feed, carriage return, space,
/// U+0085, U+00A0 and the space separators).
bool IsSpace(char32_t rune);

/// `s` without trailing white space.
std::string TrimRightSpace(std::string_view s);

/// `s` without leading and trailing white space.
std::string TrimSpace(std::string_view s);

/// `s` as Go's strconv.Quote writes it: in double quotes; `"` and `\` escaped; \a \b \f \n \r
/// \t \v; other control characters and bytes that are not UTF-8 as \xHH; code points that do
/// not print as \uHHHH or \UHHHHHHHH; everything else as it is.
std::string Quote(std::string_view s);

/// One code point as strconv.QuoteRune writes it ('x', '\'', '\n', '\x00'); messages name a
/// short option this way, passing its byte.
std::string QuoteRune(char32_t rune);

/// `s` in back quotes when it can stand there unescaped, else as Quote gives it (fmt's %#q).
std::string QuoteBack(std::string_view s);

/// `s` with A to Z lowered and every other byte kept (no locale is consulted).
std::string ToLowerASCII(std::string_view s);

/// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

/// Whether `s` begins with `prefix`, ASCII letters compared without case.
bool HasPrefixFoldASCII(std::string_view s, std::string_view prefix);

/// `bytes` with everything a terminal would take as a command written out as text: C0 control
/// characters except line feed and tab, DEL and bytes that are not valid UTF-8 become "\xHH";
/// C1 control characters (U+0080 to U+009F) and the direction controls, which reorder what a
/// terminal shows (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), become
/// "\uHHHH". The one exception is the caller's own colour sequences: when `mark` is not empty,
/// ESC, `mark`, then "[" digits and ";" and "m" are written as ESC and the colour sequence
/// without the mark. Every other ESC is escaped, whatever sequence follows it.
std::string EscapeControls(std::string_view bytes, std::string_view mark = {});

}  // namespace text
