/*
 * Cuts template text in two stages. Split walks the whole text once, alternating between plain
 * text and actions and trimming white space where the delimiters ask for it. Tokenize later takes
 * the content of one action and turns it into tokens, with literals already converted to values.
 * Both stop at the first error and return no partial result.
 */
#include "framework/commandline/template/lexer.h"

#include <fmt/format.h>

#include <cstdint>

#include "framework/commandline/flag.h"
#include "framework/common/text/text.h"

namespace commandline::tmpl {

using veyra::Fail;
using veyra::Result;

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Reads the double-quoted literal starting at `i` with Go's escapes; leaves `i` after it.
Result<std::string> ReadQuoted(std::string_view s, std::size_t& i) {
  std::string text;
  // The first increment steps over the opening quote.
  for (++i;; ++i) {
    if (i >= s.size()) return Fail("unterminated quoted string");
    if (s[i] == '"') break;
    if (s[i] != '\\') {
      text += s[i];
      continue;
    }
    if (++i >= s.size()) return Fail("unterminated quoted string");
    // The two strings run in parallel: the character at index k of kFrom stands for the one at
    // index k of kTo.
    static constexpr std::string_view kFrom = "abfnrtv\\\"";
    static constexpr std::string_view kTo = "\a\b\f\n\r\t\v\\\"";
    if (const std::size_t k = kFrom.find(s[i]); k != std::string_view::npos) {
      text += kTo[k];
      continue;
    }
    const std::size_t digits = s[i] == 'x' ? 2 : s[i] == 'u' ? 4 : s[i] == 'U' ? 8 : 0;
    // The last digit sits at i + digits, so that index must lie inside the text before substr is
    // read.
    if (digits == 0 || i + digits >= s.size()) {
      return Fail(fmt::format("unknown escape sequence \\{} in quoted string", s[i]));
    }
    auto code = ParseInteger("0x" + std::string(s.substr(i + 1, digits)), 0, 0x10FFFF);
    if (!code) return Fail("invalid escape sequence in quoted string");
    if (digits == 2) {
      text += static_cast<char>(*code);
    } else {
      text::AppendRune(text, static_cast<char32_t>(*code));
    }
    // Moves to the last digit; the loop's own increment then leaves it. For \x41, i goes from the
    // x to the 1.
    i += digits;
  }
  ++i;
  return text;
}

}  // namespace

bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

Result<std::vector<Item>> Split(std::string_view s) {
  std::vector<Item> items;
  bool trim_next = false;
  std::size_t pos = 0;
  // pos can equal s.size() after a closing delimiter at the very end; that last pass finds no
  // action and breaks.
  while (pos <= s.size()) {
    std::size_t open = s.find("{{", pos);
    std::string text(
        s.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
    // Set by the previous action's " -}}", so only the text directly after that action loses its
    // leading white space.
    if (trim_next) {
      std::size_t first = 0;
      while (first < text.size() && IsTrimSpace(text[first])) ++first;
      text.erase(0, first);
    }
    if (open == std::string_view::npos) {
      if (!text.empty()) items.push_back({false, std::move(text)});
      break;
    }
    std::size_t begin = open + 2;
    // The minus must be followed by white space to be a trim marker; {{-3}} keeps it as the sign
    // of a number.
    if (s.substr(begin, 2) == "- " || s.substr(begin, 2) == "-\t" || s.substr(begin, 2) == "-\n") {
      while (!text.empty() && IsTrimSpace(text.back())) text.pop_back();
      begin += 2;
    }
    if (!text.empty()) items.push_back({false, std::move(text)});

    // Find the closing delimiter outside quoted text.
    std::size_t i = begin;
    // Holds the open quote character, or 0 outside quotes, so that {{"a}}b"}} closes at the second
    // pair of braces.
    char quote = 0;
    std::size_t close = std::string_view::npos;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (quote != 0) {
        // A backslash hides the next character only in double quotes; in back quotes it is
        // ordinary text.
        if (c == '\\' && quote == '"')
          ++i;
        else if (c == quote)
          quote = 0;
        continue;
      }
      if (c == '"' || c == '`' || c == '\'') {
        quote = c;
      } else if (c == '}' && i + 1 < s.size() && s[i + 1] == '}') {
        close = i;
        break;
      }
    }
    if (close == std::string_view::npos) return Fail("unclosed action");
    std::size_t end = close;
    trim_next = false;
    // The length test keeps both characters looked at within this action's content. For "x -" the
    // content becomes "x".
    if (end >= begin + 2 && s[end - 1] == '-' && IsTrimSpace(s[end - 2])) {
      trim_next = true;
      end -= 2;
    }
    items.push_back({true, std::string(s.substr(begin, end - begin))});
    pos = close + 2;
  }
  return items;
}

Result<std::vector<Token>> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (IsTrimSpace(c)) {
      ++i;
    } else if (c == '(' || c == ')' || c == '|') {
      tokens.push_back({c == '('   ? Token::Kind::LParen
                        : c == ')' ? Token::Kind::RParen
                                   : Token::Kind::Pipe,
                        std::string(1, c),
                        {},
                        {}});
      ++i;
    } else if (c == '.') {
      Token token{Token::Kind::Dot, ".", {}, {}};
      // A whole chain becomes one Field token: .LocalFlags.FlagUsages gives the fields LocalFlags
      // and FlagUsages.
      while (i < s.size() && s[i] == '.' && i + 1 < s.size() && IsIdentStart(s[i + 1])) {
        std::size_t j = i + 1;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        token.kind = Token::Kind::Field;
        token.fields.emplace_back(s.substr(i + 1, j - i - 1));
        i = j;
      }
      // The loop did not advance for a lone dot, so it is stepped over here; otherwise the scan
      // would never end.
      if (token.kind == Token::Kind::Dot) ++i;
      tokens.push_back(std::move(token));
    } else if (c == '"') {
      auto text = ReadQuoted(s, i);
      if (!text) return std::unexpected(text.error());
      tokens.push_back({Token::Kind::Literal, {}, {}, Value(std::move(*text))});
    } else if (c == '`') {
      const std::size_t end = s.find('`', i + 1);
      if (end == std::string_view::npos) return Fail("unterminated raw quoted string");
      tokens.push_back(
          {Token::Kind::Literal, {}, {}, Value(std::string(s.substr(i + 1, end - i - 1)))});
      i = end + 1;
    } else if ((c >= '0' && c <= '9') ||
               (c == '-' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      // Takes letters as well as digits, so 0x1F reaches ParseInteger whole and 12ab is not split
      // into a number and a word.
      std::size_t j = i + 1;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      auto number = ParseInteger(s.substr(i, j - i), INT64_MIN, INT64_MAX);
      if (!number) return Fail(fmt::format("bad number syntax: {}", s.substr(i, j - i)));
      tokens.push_back({Token::Kind::Literal, {}, {}, Value(*number)});
      i = j;
    } else if (IsIdentStart(c)) {
      std::size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      std::string word(s.substr(i, j - i));
      // These words become literals here and so can never be looked up as functions.
      if (word == "true" || word == "false") {
        tokens.push_back({Token::Kind::Literal, {}, {}, Value(word == "true")});
      } else if (word == "nil") {
        tokens.push_back({Token::Kind::Literal, {}, {}, Value()});
      } else {
        tokens.push_back({Token::Kind::Ident, std::move(word), {}, {}});
      }
      i = j;
    } else {
      return Fail(fmt::format("unexpected {} in action", text::Quote(std::string(1, c))));
    }
  }
  return tokens;
}

}  // namespace commandline::tmpl
