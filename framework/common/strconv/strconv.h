// The text forms of integers and booleans that the host's settings and the command line accept,
// as Go's strconv reads them: an optional sign, "0x"/"0X" hexadecimal, a leading "0" octal,
// otherwise decimal; true as 1, t, T, TRUE, true, True and false as 0, f, F, FALSE, false, False.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace strconv {

/// Why integer text did not convert.
enum class NumError { kSyntax, kRange };

/// Integer text in [min, max]; kSyntax for anything that is not a number, kRange outside.
std::expected<std::int64_t, NumError> ParseInt(std::string_view text, std::int64_t min,
                                               std::int64_t max);

/// One of the true or false spellings, or nothing.
std::optional<bool> ParseBool(std::string_view text);

/// Whether a switch that people set by hand is clearly "on": 1, t, true, y, yes or on, in any
/// letter case. A switch that turns a safety off (VY_SKIP_VERIFY) reads through this, so that
/// nothing less clear than these turns it off.
bool IsOnWord(std::string_view text);

/// Whether such a switch is clearly "off": 0, f, false, n, no or off, in any letter case.
bool IsOffWord(std::string_view text);

}  // namespace strconv
