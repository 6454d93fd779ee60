/*
 * Renders text templates written in a small language in the style of Go's, with a Command as the
 * starting value of the dot. RenderTemplate runs three stages: Split cuts the text into literal
 * pieces and {{...}} actions, TemplateParser builds a tree of nodes whose expressions come from
 * Tokenize and TokenParser, and Render walks that tree and appends to a string. Syntax errors
 * therefore surface before any output is made, while unknown fields and functions fail only when
 * evaluated. Values travel as the Value variant, and failures come back as a Result.
 */
#include "framework/commandline/template.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "framework/commandline/command.h"
#include "framework/commandline/flag.h"
#include "framework/common/text/text.h"

namespace commandline {
namespace {

using veyra::Fail;
using veyra::Result;

// ---- Values ----------------------------------------------------------------------------------

struct FlagList {
  std::vector<Flag*> flags;
};

using Value = std::variant<std::monostate, bool, std::int64_t, std::string, const Command*,
                           std::vector<const Command*>, FlagList>;

const char* TypeOf(const Value& v) {
  // Indexed by the variant's alternative, so the order must follow the declaration of Value.
  static constexpr const char* kNames[] = {"nil",     "bool",     "int",  "string",
                                           "command", "commands", "flags"};
  return kNames[v.index()];
}

// Decides if, with, and, or and not. False are nil, false, 0, the empty string, a null command and
// an empty command list. A FlagList is true even with no options in it, so a template has to ask
// its HasFlags field instead.
bool Truth(const Value& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return false;
        else if constexpr (std::is_same_v<T, bool>)
          return x;
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return x != 0;
        else if constexpr (std::is_same_v<T, std::string>)
          return !x.empty();
        else if constexpr (std::is_same_v<T, const Command*>)
          return x != nullptr;
        else if constexpr (std::is_same_v<T, std::vector<const Command*>>)
          return !x.empty();
        else
          return true;
      },
      v);
}

// Commands, command lists and option lists have no text form, so an action that ends in one fails
// the whole render.
Result<std::string> Print(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return std::string(*b ? "true" : "false");
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (std::holds_alternative<std::monostate>(v)) return std::string("<no value>");
  return Fail(fmt::format("cannot print a value of type {}", TypeOf(v)));
}

// No conversion takes place: an int where a string is wanted is an error. The function argument
// only serves to name the caller in the message.
Result<std::string> AsString(const Value& v, std::string_view function) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return Fail(fmt::format("{}: expected string, got {}", function, TypeOf(v)));
}

Result<std::int64_t> AsInt(const Value& v, std::string_view function) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return Fail(fmt::format("{}: expected int, got {}", function, TypeOf(v)));
}

// ---- Syntax ----------------------------------------------------------------------------------

struct Pipeline;

struct Operand {
  enum class Kind { Dot, Field, Function, Literal, Sub } kind = Kind::Dot;
  std::vector<std::string> fields;  // Field: the chain after the dot
  std::string name;                 // Function
  Value literal;                    // Literal
  // A pointer because Pipeline is still incomplete here and contains operands itself; copies of an
  // Operand share the pipeline, which evaluation only reads.
  std::shared_ptr<Pipeline> sub;    // Sub: a parenthesised pipeline
};

struct Call {
  std::vector<Operand> operands;
};

struct Pipeline {
  std::vector<Call> calls;
};

// The text member serves only Text nodes, the pipeline all the others. The body and otherwise
// lists belong to If, Range and With; an {{else if}} becomes a single If node inside otherwise.
struct Node {
  enum class Kind { Text, Action, If, Range, With } kind = Kind::Text;
  std::string text;
  Pipeline pipeline;
  std::vector<Node> body;
  std::vector<Node> otherwise;
};

using NodeList = std::vector<Node>;

// ---- Lexing ----------------------------------------------------------------------------------

struct Item {
  bool action = false;
  std::string text;  // text, or the action's content without delimiters and trim markers
};

bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits "a {{- .X -}} b" into the text "a", the action ".X" and the text "b": the left marker
// strips the end of the text already read, the right one sets trim_next for the text that follows.
// Texts left empty are dropped. The loop runs once more at pos == s.size(), so a template ending
// in an action leaves through the same exit as one ending in text.
Result<std::vector<Item>> Split(std::string_view s) {
  std::vector<Item> items;
  bool trim_next = false;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t open = s.find("{{", pos);
    std::string text(
        s.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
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
    // The white space is part of the marker: "{{-3}}" has none and stays a negative number.
    if (s.substr(begin, 2) == "- " || s.substr(begin, 2) == "-\t" || s.substr(begin, 2) == "-\n") {
      while (!text.empty() && IsTrimSpace(text.back())) text.pop_back();
      begin += 2;
    }
    if (!text.empty()) items.push_back({false, std::move(text)});

    // Find the closing delimiter outside quoted text.
    std::size_t i = begin;
    char quote = 0;
    std::size_t close = std::string_view::npos;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      // Inside quotes "}}" is ordinary text, as in {{"}}"}}. A backslash hides the next character
      // only between double quotes; back quotes have no escapes.
      if (quote != 0) {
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
    // The length test keeps end from falling below begin, which would make the length passed to
    // substr wrap around.
    if (end >= begin + 2 && s[end - 1] == '-' && IsTrimSpace(s[end - 2])) {
      trim_next = true;
      end -= 2;
    }
    items.push_back({true, std::string(s.substr(begin, end - begin))});
    pos = close + 2;
  }
  return items;
}

struct Token {
  enum class Kind { Ident, Field, Dot, Literal, LParen, RParen, Pipe } kind;
  std::string text;
  std::vector<std::string> fields;
  Value literal;
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Reads the double-quoted literal starting at `i` with Go's escapes; leaves `i` after it.
Result<std::string> ReadQuoted(std::string_view s, std::size_t& i) {
  std::string text;
  for (++i;; ++i) {
    if (i >= s.size()) return Fail("unterminated quoted string");
    if (s[i] == '"') break;
    if (s[i] != '\\') {
      text += s[i];
      continue;
    }
    if (++i >= s.size()) return Fail("unterminated quoted string");
    static constexpr std::string_view kFrom = "abfnrtv\\\"";
    static constexpr std::string_view kTo = "\a\b\f\n\r\t\v\\\"";
    // The two tables are read in step: the letter n is at index 3 of kFrom and the line feed at
    // index 3 of kTo.
    if (const std::size_t k = kFrom.find(s[i]); k != std::string_view::npos) {
      text += kTo[k];
      continue;
    }
    // Any letter other than x, u or U gives 0 here and is refused, as is an escape with too few
    // characters left for its digits.
    const std::size_t digits = s[i] == 'x' ? 2 : s[i] == 'u' ? 4 : s[i] == 'U' ? 8 : 0;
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
    // Stops on the last digit; the loop's own increment moves past it.
    i += digits;
  }
  ++i;
  return text;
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
      // Collects a chain without gaps into one token: ".A.B" gives one Field token with the fields
      // A and B, while ".A .B" gives two tokens.
      while (i < s.size() && s[i] == '.' && i + 1 < s.size() && IsIdentStart(s[i + 1])) {
        std::size_t j = i + 1;
        while (j < s.size() && IsIdentChar(s[j])) ++j;
        token.kind = Token::Kind::Field;
        token.fields.emplace_back(s.substr(i + 1, j - i - 1));
        i = j;
      }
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
      // Takes letters too, which lets 0x1F through as one number and makes 12ab an error rather
      // than two tokens.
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

// ---- Parsing ---------------------------------------------------------------------------------

class TokenParser {
 public:
  // Recursive descent over one action: ParsePipeline reads calls split by pipes, ParseOperand
  // reads one operand and calls back for parentheses. Operands are moved out of tokens_, so a
  // parser is good for one ParseAll.
  explicit TokenParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Result<Pipeline> ParseAll() {
    auto pipeline = ParsePipeline();
    if (!pipeline) return pipeline;
    // ParsePipeline succeeds only at the end or at a closing parenthesis, so a token left over
    // here is a closing one without a partner.
    if (pos_ != tokens_.size()) return Fail("unexpected \")\" in action");
    return pipeline;
  }

 private:
  Result<Pipeline> ParsePipeline() {
    Pipeline pipeline;
    for (;;) {
      Call call;
      while (pos_ < tokens_.size() && tokens_[pos_].kind != Token::Kind::Pipe &&
             tokens_[pos_].kind != Token::Kind::RParen) {
        auto operand = ParseOperand();
        if (!operand) return std::unexpected(operand.error());
        call.operands.push_back(std::move(*operand));
      }
      // Catches "a |", "a | | b" and "()", so every Call has at least one operand, which EvalCall
      // relies on when it takes the front one.
      if (call.operands.empty()) return Fail("missing value for command");
      pipeline.calls.push_back(std::move(call));
      if (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Pipe) {
        ++pos_;
        continue;
      }
      return pipeline;
    }
  }

  Result<Operand> ParseOperand() {
    // The caller has checked that a token is left. The reference stays good through the nested
    // ParsePipeline, since tokens_ is not resized.
    Token& token = tokens_[pos_++];
    Operand operand;
    switch (token.kind) {
      case Token::Kind::Dot:
        operand.kind = Operand::Kind::Dot;
        break;
      case Token::Kind::Field:
        operand.kind = Operand::Kind::Field;
        operand.fields = std::move(token.fields);
        break;
      case Token::Kind::Ident:
        operand.kind = Operand::Kind::Function;
        operand.name = std::move(token.text);
        break;
      case Token::Kind::Literal:
        operand.kind = Operand::Kind::Literal;
        operand.literal = std::move(token.literal);
        break;
      case Token::Kind::LParen: {
        auto sub = ParsePipeline();
        if (!sub) return std::unexpected(sub.error());
        // The nested pipeline stops at the closing parenthesis without consuming it; that is done
        // here.
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != Token::Kind::RParen) {
          return Fail("unclosed left paren");
        }
        ++pos_;
        operand.kind = Operand::Kind::Sub;
        operand.sub = std::make_shared<Pipeline>(std::move(*sub));
        break;
      }
      default:
        return Fail(fmt::format("unexpected {} in operand", text::Quote(token.text)));
    }
    return operand;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

Result<Pipeline> ParsePipelineText(std::string_view text) {
  auto tokens = Tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  if (tokens->empty()) return Fail("missing value for command");
  return TokenParser(std::move(*tokens)).ParseAll();
}

// What ended a list of nodes.
struct Terminator {
  enum class Kind { Eof, End, Else, ElseIf } kind = Kind::Eof;
  Pipeline pipeline;  // ElseIf
};

// For " if .X" this returns "if" and leaves " .X" in rest. The result is empty when the action
// starts with something other than a word character, such as a dot or a quote.
std::string_view FirstWord(std::string_view action, std::string_view& rest) {
  std::size_t i = 0;
  while (i < action.size() && IsTrimSpace(action[i])) ++i;
  std::size_t j = i;
  while (j < action.size() && IsIdentChar(action[j])) ++j;
  rest = action.substr(j);
  return action.substr(i, j - i);
}

bool IsBlank(std::string_view s) {
  for (char c : s) {
    if (!IsTrimSpace(c)) return false;
  }
  return true;
}

class TemplateParser {
 public:
  // Items are consumed through pos_, which nested ParseList calls share, so an outer block resumes
  // where its inner block stopped.
  explicit TemplateParser(std::vector<Item> items) : items_(std::move(items)) {}

  Result<NodeList> Parse() {
    Terminator terminator;
    auto nodes = ParseList(terminator);
    if (!nodes) return nodes;
    if (terminator.kind != Terminator::Kind::Eof) return Fail("unexpected {{end}} or {{else}}");
    return nodes;
  }

 private:
  // Reads nodes until something ends the list and says in terminator what it was: the end of the
  // template, {{end}}, {{else}} or {{else if}}. The closing action is already consumed, and
  // whether it is allowed is for the caller to decide: Parse accepts only Eof, while ParseControl
  // refuses Eof and follows the else forms on to their {{end}}.
  Result<NodeList> ParseList(Terminator& terminator) {
    NodeList nodes;
    while (pos_ < items_.size()) {
      const Item& item = items_[pos_++];
      if (!item.action) {
        nodes.push_back(Node{Node::Kind::Text, item.text, {}, {}, {}});
        continue;
      }
      std::string_view content = item.text;
      std::size_t first = 0;
      while (first < content.size() && IsTrimSpace(content[first])) ++first;
      if (content.substr(first, 2) == "/*") {
        std::size_t last = content.size();
        while (last > 0 && IsTrimSpace(content[last - 1])) --last;
        if (last < first + 4 || content.substr(last - 2, 2) != "*/")
          return Fail("unclosed comment");
        continue;
      }
      std::string_view rest;
      const std::string_view word = FirstWord(content, rest);
      if (word == "end") {
        if (!IsBlank(rest)) return Fail("unexpected text after {{end}}");
        terminator.kind = Terminator::Kind::End;
        return nodes;
      }
      if (word == "else") {
        std::string_view after;
        // Only an if may follow else in the same action; {{else with .X}} fails below as stray
        // text.
        if (FirstWord(rest, after) == "if") {
          auto pipeline = ParsePipelineText(after);
          if (!pipeline) return std::unexpected(pipeline.error());
          terminator.kind = Terminator::Kind::ElseIf;
          terminator.pipeline = std::move(*pipeline);
          return nodes;
        }
        if (!IsBlank(rest)) return Fail("unexpected text after {{else}}");
        terminator.kind = Terminator::Kind::Else;
        return nodes;
      }
      if (word == "if" || word == "range" || word == "with") {
        auto pipeline = ParsePipelineText(rest);
        if (!pipeline) return std::unexpected(pipeline.error());
        const Node::Kind kind = word == "if"      ? Node::Kind::If
                                : word == "range" ? Node::Kind::Range
                                                  : Node::Kind::With;
        auto node = ParseControl(kind, std::move(*pipeline));
        if (!node) return std::unexpected(node.error());
        nodes.push_back(std::move(*node));
        continue;
      }
      auto pipeline = ParsePipelineText(content);
      if (!pipeline) return std::unexpected(pipeline.error());
      nodes.push_back(Node{Node::Kind::Action, {}, std::move(*pipeline), {}, {}});
    }
    terminator.kind = Terminator::Kind::Eof;
    return nodes;
  }

  // Parses the body of an if, range or with up to and including its {{end}}.
  Result<Node> ParseControl(Node::Kind kind, Pipeline pipeline) {
    Node node{kind, {}, std::move(pipeline), {}, {}};
    Terminator terminator;
    auto body = ParseList(terminator);
    if (!body) return std::unexpected(body.error());
    node.body = std::move(*body);
    switch (terminator.kind) {
      case Terminator::Kind::Eof:
        return Fail("missing {{end}}");
      case Terminator::Kind::End:
        return node;
      // For example, {{if .A}}1{{else if .B}}2{{else}}3{{end}} gives an If on .A whose otherwise
      // list holds one If on .B, with body 2 and otherwise 3.
      case Terminator::Kind::ElseIf: {
        // {{else if x}} opens an if nested in the else branch; the one {{end}} closes both.
        auto nested = ParseControl(Node::Kind::If, std::move(terminator.pipeline));
        if (!nested) return std::unexpected(nested.error());
        node.otherwise.push_back(std::move(*nested));
        return node;
      }
      case Terminator::Kind::Else: {
        Terminator end;
        auto otherwise = ParseList(end);
        if (!otherwise) return std::unexpected(otherwise.error());
        // A second {{else}} or an {{else if}} lands here, as well as the end of the template.
        if (end.kind != Terminator::Kind::End) return Fail("missing {{end}} after {{else}}");
        node.otherwise = std::move(*otherwise);
        return node;
      }
    }
    return node;
  }

  std::vector<Item> items_;
  std::size_t pos_ = 0;
};

// ---- Evaluation ------------------------------------------------------------------------------

Result<Value> CommandField(const Command& c, const std::string& name) {
  // The closed list of fields a template may read from a command; supporting a new one means
  // adding a line here. An unknown name fails only when reached, so one inside a branch not taken
  // goes unnoticed.
  if (name == "Runnable") return Value(c.Runnable());
  if (name == "HasSubCommands") return Value(c.HasSubCommands());
  if (name == "HasAvailableSubCommands") return Value(c.HasAvailableSubCommands());
  if (name == "Commands") return Value(c.Commands());
  if (name == "IsAvailableCommand") return Value(c.IsAvailableCommand());
  if (name == "IsAdditionalHelpTopicCommand") return Value(c.IsAdditionalHelpTopicCommand());
  if (name == "HasHelpSubCommands") return Value(c.HasHelpSubCommands());
  if (name == "HasParent") return Value(c.Parent() != nullptr);
  if (name == "HasExample") return Value(!c.Example.empty());
  if (name == "Name") return Value(c.Name());
  // Cast to the variant's int type, which is what rpad takes as a width.
  if (name == "NamePadding") return Value(static_cast<std::int64_t>(c.NamePadding()));
  if (name == "CommandPath") return Value(c.CommandPath());
  if (name == "CommandPathPadding") return Value(static_cast<std::int64_t>(c.CommandPathPadding()));
  if (name == "Use") return Value(c.Use);
  if (name == "Short") return Value(c.Short);
  if (name == "Long") return Value(c.Long);
  if (name == "Example") return Value(c.Example);
  if (name == "HasAvailableLocalFlags") return Value(c.HasAvailableLocalFlags());
  if (name == "HasAvailableInheritedFlags") return Value(c.HasAvailableInheritedFlags());
  if (name == "LocalFlags") return Value(FlagList{c.LocalFlags()});
  if (name == "InheritedFlags") return Value(FlagList{c.InheritedFlags()});
  if (name == "UsageString") return Value(c.UsageString());
  return Fail(fmt::format("can't evaluate field {} of a command", name));
}

Result<Value> FlagListField(const FlagList& list, const std::string& name) {
  if (name == "FlagUsages") return Value(FlagUsages(list.flags));
  if (name == "HasFlags") return Value(!list.flags.empty());
  // HasFlags counts hidden options too; this one needs at least one that the listing would show.
  if (name == "HasAvailableFlags") {
    for (const Flag* flag : list.flags) {
      if (!flag->hidden) return Value(true);
    }
    return Value(false);
  }
  return Fail(fmt::format("can't evaluate field {} of an option list", name));
}

// One step of a field chain. Only a non-null command or an option list has fields; a string or nil
// fails with its type in the message.
Result<Value> FieldOf(const Value& receiver, const std::string& name) {
  if (const auto* c = std::get_if<const Command*>(&receiver); c != nullptr && *c != nullptr) {
    return CommandField(**c, name);
  }
  if (const auto* list = std::get_if<FlagList>(&receiver)) return FlagListField(*list, name);
  return Fail(fmt::format("can't evaluate field {} in type {}", name, TypeOf(receiver)));
}

// -1, 0 or 1; fails for values of different or unordered kinds.
Result<int> Compare(const Value& a, const Value& b, bool ordered) {
  // There is no conversion between kinds: comparing an int with a string is an error, not an
  // inequality.
  if (a.index() != b.index()) return Fail("incompatible types for comparison");
  if (const auto* x = std::get_if<std::int64_t>(&a)) {
    const auto y = std::get<std::int64_t>(b);
    return *x < y ? -1 : *x > y ? 1 : 0;
  }
  if (const auto* x = std::get_if<std::string>(&a)) {
    const int r = x->compare(std::get<std::string>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  // Booleans know only equal or different, so a 1 here does not mean greater; lt, le, gt and ge
  // ask for an ordered comparison and are refused.
  if (const auto* x = std::get_if<bool>(&a); x != nullptr && !ordered) {
    return *x == std::get<bool>(b) ? 0 : 1;
  }
  return Fail("invalid type for comparison");
}

Result<Value> CallFunction(const std::string& name, const std::vector<Value>& args) {
  const auto want = [&](std::size_t n) -> Result<void> {
    if (args.size() != n) {
      return Fail(fmt::format("wrong number of args for {}: want {} got {}", name, n, args.size()));
    }
    return {};
  };
  if (name == "or" || name == "and") {
    if (args.empty()) return Fail(fmt::format("wrong number of args for {}", name));
    for (const Value& v : args) {
      // Here or returns the first true argument and and the first false one, else the last: or ""
      // "x" gives "x", and "a" "" gives "". The value itself is returned, not a bool. Nothing is
      // short-circuited, since EvalCall has evaluated all arguments before.
      if (Truth(v) == (name == "or")) return v;
    }
    return args.back();
  }
  if (name == "not") {
    if (auto ok = want(1); !ok) return std::unexpected(ok.error());
    return Value(!Truth(args[0]));
  }
  if (name == "eq") {
    if (args.size() < 2) return Fail("missing argument for comparison");
    // True when the first argument equals any of the others: eq 3 1 3 is true. A mismatch of kinds
    // fails only if reached before a match.
    for (std::size_t i = 1; i < args.size(); ++i) {
      auto r = Compare(args[0], args[i], false);
      if (!r) return std::unexpected(r.error());
      if (*r == 0) return Value(true);
    }
    return Value(false);
  }
  if (name == "ne" || name == "lt" || name == "le" || name == "gt" || name == "ge") {
    if (auto ok = want(2); !ok) return std::unexpected(ok.error());
    auto r = Compare(args[0], args[1], name != "ne");
    if (!r) return std::unexpected(r.error());
    if (name == "ne") return Value(*r != 0);
    if (name == "lt") return Value(*r < 0);
    if (name == "le") return Value(*r <= 0);
    if (name == "gt") return Value(*r > 0);
    return Value(*r >= 0);
  }
  if (name == "trim" || name == "trimRightSpace" || name == "trimTrailingWhitespaces") {
    if (auto ok = want(1); !ok) return std::unexpected(ok.error());
    auto s = AsString(args[0], name);
    if (!s) return std::unexpected(s.error());
    return Value(name == "trim" ? text::TrimSpace(*s) : text::TrimRightSpace(*s));
  }
  if (name == "appendIfNotPresent") {
    if (auto ok = want(2); !ok) return std::unexpected(ok.error());
    auto s = AsString(args[0], name);
    if (!s) return std::unexpected(s.error());
    auto add = AsString(args[1], name);
    if (!add) return std::unexpected(add.error());
    // Searches the whole text, not just its end: "run [flags] x" stays as it is when "[flags]" is
    // to be added, while "run" becomes "run [flags]".
    if (s->find(*add) != std::string::npos) return Value(*s);
    return Value(*s + " " + *add);
  }
  if (name == "rpad") {
    if (auto ok = want(2); !ok) return std::unexpected(ok.error());
    auto s = AsString(args[0], name);
    if (!s) return std::unexpected(s.error());
    auto width = AsInt(args[1], name);
    if (!width) return std::unexpected(width.error());
    // The width is in characters, not bytes: "get" padded to 6 gains three spaces. Text already as
    // wide is left whole, never cut.
    const auto count = static_cast<std::int64_t>(text::RuneCount(*s));
    if (count < *width) s->append(static_cast<std::size_t>(*width - count), ' ');
    return Value(*s);
  }
  return Fail(fmt::format("function {} not defined", text::Quote(name)));
}

Result<Value> EvalPipeline(const Pipeline& pipeline, const Value& dot);

Result<Value> EvalOperand(const Operand& operand, const Value& dot) {
  switch (operand.kind) {
    case Operand::Kind::Dot:
      return dot;
    case Operand::Kind::Field: {
      // A chain starts from the dot and feeds each field's result to the next, stopping at the
      // first failure.
      Value value = dot;
      for (const std::string& field : operand.fields) {
        auto next = FieldOf(value, field);
        if (!next) return next;
        value = std::move(*next);
      }
      return value;
    }
    case Operand::Kind::Function:
      // A function name in argument position gets no arguments, so a nested call has to be in
      // parentheses: rpad (trim .Name) 10.
      return CallFunction(operand.name, {});
    case Operand::Kind::Literal:
      return operand.literal;
    case Operand::Kind::Sub:
      return EvalPipeline(*operand.sub, dot);
  }
  return Value();
}

// Arguments are evaluated in order, and the piped value goes last: .NamePadding | rpad .Name calls
// rpad with the name and then the padding. The piped pointer is null for the first call of a
// pipeline.
Result<Value> EvalCall(const Call& call, const Value& dot, const Value* piped) {
  const Operand& head = call.operands.front();
  if (head.kind == Operand::Kind::Function) {
    std::vector<Value> args;
    for (std::size_t i = 1; i < call.operands.size(); ++i) {
      auto arg = EvalOperand(call.operands[i], dot);
      if (!arg) return arg;
      args.push_back(std::move(*arg));
    }
    if (piped != nullptr) args.push_back(*piped);
    return CallFunction(head.name, args);
  }
  if (call.operands.size() > 1 || piped != nullptr)
    return Fail("can't give argument to non-function");
  return EvalOperand(head, dot);
}

Result<Value> EvalPipeline(const Pipeline& pipeline, const Value& dot) {
  Value value;
  for (std::size_t i = 0; i < pipeline.calls.size(); ++i) {
    auto next = EvalCall(pipeline.calls[i], dot, i == 0 ? nullptr : &value);
    if (!next) return next;
    value = std::move(*next);
  }
  return value;
}

// Appends to out while walking, so after a failure it holds a partial text; RenderTemplate drops
// that by returning the error instead.
Result<void> Render(const NodeList& nodes, const Value& dot, std::string& out) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::Text:
        out += node.text;
        break;
      case Node::Kind::Action: {
        auto value = EvalPipeline(node.pipeline, dot);
        if (!value) return std::unexpected(value.error());
        auto text = Print(*value);
        if (!text) return std::unexpected(text.error());
        out += *text;
        break;
      }
      case Node::Kind::If:
      case Node::Kind::With: {
        auto value = EvalPipeline(node.pipeline, dot);
        if (!value) return std::unexpected(value.error());
        const bool truth = Truth(*value);
        // A with rebinds the dot to its value for the body only; its else branch and if keep the
        // outer dot. The reference may point into value, which lives until the nested Render is
        // done.
        const Value& inner = node.kind == Node::Kind::With && truth ? *value : dot;
        if (auto r = Render(truth ? node.body : node.otherwise, inner, out); !r) return r;
        break;
      }
      case Node::Kind::Range: {
        auto value = EvalPipeline(node.pipeline, dot);
        if (!value) return std::unexpected(value.error());
        std::vector<const Command*> elements;
        // Only command lists can be walked. A nil counts as an empty list and leads to the else
        // branch; any other kind, an option list included, is an error.
        if (const auto* list = std::get_if<std::vector<const Command*>>(&*value)) {
          elements = *list;
        } else if (!std::holds_alternative<std::monostate>(*value)) {
          return Fail(fmt::format("range can't iterate over {}", TypeOf(*value)));
        }
        if (elements.empty()) {
          if (auto r = Render(node.otherwise, dot, out); !r) return r;
          break;
        }
        // Each element becomes the dot. The outer dot is out of reach in the body, since the
        // syntax has no variables.
        for (const Command* element : elements) {
          if (auto r = Render(node.body, Value(element), out); !r) return r;
        }
        break;
      }
    }
  }
  return {};
}

}  // namespace

// The command is only borrowed and must live through the call. The text is parsed afresh each
// time, and each stage's error gets the same prefix.
veyra::Result<std::string> RenderTemplate(std::string_view text, const Command& command) {
  auto items = Split(text);
  if (!items) return Fail("template: " + items.error().message);
  auto nodes = TemplateParser(std::move(*items)).Parse();
  if (!nodes) return Fail("template: " + nodes.error().message);
  std::string out;
  if (auto r = Render(*nodes, Value(&command), out); !r)
    return Fail("template: " + r.error().message);
  return out;
}

}  // namespace commandline
