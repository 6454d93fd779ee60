// Text checks and escapes shared by every layer: whether bytes are valid UTF-8, and the
// escaping that keeps text from outside (names, service replies, file contents) from acting on
// a terminal. The rules are small and written here by hand because they must match exactly
// what a terminal would interpret, which no library states in one place.
#pragma once

#include <string>
#include <string_view>

namespace text {

/// Whether `bytes` is valid UTF-8: no stray continuation bytes, no overlong forms, no UTF-16
/// surrogates, nothing above U+10FFFF.
bool ValidUTF8(std::string_view bytes);

/// `bytes` with everything a terminal would take as a command written out as text: C0 control
/// characters except line feed and tab, DEL and bytes that are not valid UTF-8 become "\xHH",
/// C1 control characters (U+0080 to U+009F) become "\uHHHH". With `keep_colors`, colour
/// sequences (ESC "[" digits and ";" then "m") stay as they are; every other ESC is escaped.
std::string EscapeControls(std::string_view bytes, bool keep_colors = false);

}  // namespace text
