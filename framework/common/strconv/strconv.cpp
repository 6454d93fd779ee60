/*
 * Turns text into integers and booleans without trimming spaces. ParseInt strips the sign, then
 * the base prefix, gathers an unsigned magnitude and applies the sign last. The boolean functions
 * compare the whole text with fixed word lists, ParseBool by exact spelling and the two switch
 * tests after lowering the case.
 */
#include "framework/common/strconv/strconv.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "framework/common/text/text.h"

namespace strconv {

std::expected<std::int64_t, NumError> ParseInt(std::string_view text, std::int64_t min,
                                               std::int64_t max) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A lone "0" stays decimal, because both prefixes need a second character. "0x1F" gives 31 and
  // "017" gives 15, while "08" is kSyntax since 8 is no octal digit.
  unsigned base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() >= 2 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  // Catches "", "-" and "0x", where nothing is left after the sign and prefix.
  if (digits.empty()) return std::unexpected(NumError::kSyntax);

  // Accumulate the magnitude in an unsigned type wide enough for -2^63.
  const unsigned long long limit = negative ? static_cast<unsigned long long>(-(min + 1)) + 1
                                            : static_cast<unsigned long long>(max);
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::unexpected(NumError::kSyntax);
    }
    if (digit >= base) return std::unexpected(NumError::kSyntax);
    if (overflow) continue;
    if (magnitude > (limit - digit) / base) {
      overflow = true;  // keep checking the syntax of the remaining digits
      continue;
    }
    magnitude = magnitude * base + digit;
  }
  if (overflow) return std::unexpected(NumError::kRange);
  if (negative) {
    if (magnitude == 0) return 0;
    // The magnitude can be 2^63, one more than int64 holds. Taking 1 off first gives 2^63-1, and
    // its negation less 1 is -2^63 without signed overflow.
    return -static_cast<std::int64_t>(magnitude - 1) - 1;
  }
  return static_cast<std::int64_t>(magnitude);
}

std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) return true;
  if (std::ranges::find(kFalse, text) != std::end(kFalse)) return false;
  return std::nullopt;
}

bool IsOnWord(std::string_view text) {
  static constexpr std::string_view kOn[] = {"1", "t", "true", "y", "yes", "on"};
  if (text.size() > 4) return false;
  return std::ranges::find(kOn, text::ToLowerASCII(text)) != std::end(kOn);
}

bool IsOffWord(std::string_view text) {
  static constexpr std::string_view kOff[] = {"0", "f", "false", "n", "no", "off"};
  // The longest word, "false", has five letters. Text on neither list, such as "" or "maybe",
  // makes both IsOnWord and IsOffWord return false.
  if (text.size() > 5) return false;
  return std::ranges::find(kOff, text::ToLowerASCII(text)) != std::end(kOff);
}

}  // namespace strconv
