// Small text helpers for the parser's messages and templates: UTF-8 decoding, Unicode white
// space, and the quoted forms in which the messages show words and option values (the
// double-quoted form with backslash escapes, 'c' for one character, `word` where possible).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace commandline {

/// Decodes the code point at `pos`; an invalid sequence yields U+FFFD and a size of 1.
char32_t DecodeRune(std::string_view s, std::size_t pos, std::size_t& size);

/// Appends the UTF-8 form of `r`.
void AppendRune(std::string& out, char32_t r);

/// Number of code points in `s` (each invalid byte counts as one).
std::size_t RuneCount(std::string_view s);

/// Unicode white space (tab, line feed, vertical tab, form feed, carriage return, space,
/// U+0085, U+00A0 and the space separators).
bool IsSpace(char32_t r);

/// `s` without trailing white space.
std::string TrimRightSpace(std::string_view s);

/// `s` without leading and trailing white space.
std::string TrimSpace(std::string_view s);

/// `s` in double quotes; quotes, backslashes, control characters and invalid bytes escaped.
std::string Quote(std::string_view s);

/// One byte as a quoted character, as messages name a short option ('x').
std::string QuoteChar(unsigned char c);

/// `s` in back quotes when it can stand there unescaped, else as Quote gives it.
std::string QuoteBack(std::string_view s);

}  // namespace commandline
