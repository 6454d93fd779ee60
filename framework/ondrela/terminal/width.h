// How many terminal columns a text takes: wide East Asian characters and emoji take two,
// combining marks and control characters none.
#pragma once

#include <optional>
#include <string_view>

namespace terminal {

/// The columns one code point takes, with East Asian ambiguous-width characters counted as
/// `east_asian` says (2 when on, else 1).
int RuneWidth(char32_t rune, bool east_asian);

/// The columns a UTF-8 text takes in the process's East Asian mode; a byte that is not valid
/// UTF-8 counts as U+FFFD. Colour sequences are not removed here (see Decolorize).
int StringWidth(std::string_view text);

/// Whether ambiguous-width characters take two columns; decided once, on first use, by
/// eastAsianFromEnvironment.
bool EastAsianWidthMode();

/// Forces the East Asian mode (nothing restores the decision from the environment); for tests.
void SetEastAsianWidthMode(std::optional<bool> mode);

/// The East Asian mode that the environment asks for: "VY_EAST_ASIAN_WIDTH" when set (on for
/// "1" only); otherwise on when the locale (LC_ALL, else LC_CTYPE, else LANG) names Chinese,
/// Japanese or Korean or an East Asian multibyte character set, unless it asks for
/// "@cjk_narrow".
bool eastAsianFromEnvironment();

}  // namespace terminal
