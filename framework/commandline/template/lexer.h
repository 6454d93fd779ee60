// The two lexical steps of a template: Split cuts the text into plain text and actions (the
// content between "{{" and "}}", with "{{- " and " -}}" trimming applied to the text around
// them); Tokenize cuts one action into tokens (words, fields, literals, parentheses and "|").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/commandline/template/values.h"
#include "framework/common/error.h"

namespace commandline::tmpl {

/// A piece of a template: text, or an action.
struct Item {
  bool action = false;
  std::string text;  // text, or the action's content without delimiters and trim markers
};

/// The white space that trimming removes and that separates tokens.
inline bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
/// Letters, digits and "_" after the first character of a word.
bool IsIdentChar(char c);

/// The template cut into text and actions.
veyra::Result<std::vector<Item>> Split(std::string_view s);

/// One token of an action.
struct Token {
  enum class Kind { Ident, Field, Dot, Literal, LParen, RParen, Pipe } kind;
  std::string text;
  std::vector<std::string> fields;
  Value literal;
};

/// The tokens of one action.
veyra::Result<std::vector<Token>> Tokenize(std::string_view s);

}  // namespace commandline::tmpl
