// The parser of the template syntax: a list of text and action items becomes nodes, with
// {{if}}, {{else if}}, {{else}}, {{range}}, {{with}} and {{end}} nesting them, and each action's
// tokens become a pipeline.
#include <fmt/format.h>

#include "framework/commandline/template/lexer.h"
#include "framework/commandline/template/syntax.h"
#include "framework/common/text/text.h"

namespace commandline::tmpl {

using veyra::Fail;
using veyra::Result;

namespace {

// Recursive descent over the tokens of one action. ParsePipeline and ParseOperand call each other
// for parentheses and share pos_. Tokens are moved from as they are read, so an instance can parse
// only once.
class TokenParser {
 public:
  explicit TokenParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Result<Pipeline> ParseAll() {
    auto pipeline = ParsePipeline();
    if (!pipeline) return pipeline;
    // ParsePipeline stops at the end or at a ")" it did not open, so a leftover token here is an
    // unmatched parenthesis.
    if (pos_ != tokens_.size()) return Fail("unexpected \")\" in action");
    return pipeline;
  }

 private:
  Result<Pipeline> ParsePipeline() {
    Pipeline pipeline;
    for (;;) {
      Call call;
      // Operands are collected up to a "|", a ")" or the end: rpad .Name 5 | trim gives one call
      // of three operands and one of a single operand.
      while (pos_ < tokens_.size() && tokens_[pos_].kind != Token::Kind::Pipe &&
             tokens_[pos_].kind != Token::Kind::RParen) {
        auto operand = ParseOperand();
        if (!operand) return std::unexpected(operand.error());
        call.operands.push_back(std::move(*operand));
      }
      // Catches an empty place on either side of a "|" as well as empty parentheses.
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
    // The caller must have checked that a token is left. The token is consumed before its kind is
    // known.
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
        // The name is not checked here; an unknown function fails only when CallFunction runs.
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
        // The inner ParsePipeline leaves its ")" unread, so it is checked and consumed here.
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

// Blank text fails, which makes both {{ }} and a bare {{if}} errors.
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

// The word is empty when the action starts with something else, such as a dot, and rest then
// starts there. Whole words are read, so "endless" is not taken for "end". Both results are views
// into action.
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

// Turns the flat item list into a tree. ParseList and ParseControl call each other and advance the
// same pos_, so an inner block consumes its items and the outer list resumes right after its
// {{end}}. items_ must not change during parsing, because views into its strings are in use.
class TemplateParser {
 public:
  explicit TemplateParser(std::vector<Item> items) : items_(std::move(items)) {}

  Result<NodeList> Parse() {
    Terminator terminator;
    auto nodes = ParseList(terminator);
    if (!nodes) return nodes;
    // At the top level no block is open, so an {{end}} or {{else}} that stops the list has no
    // partner.
    if (terminator.kind != Terminator::Kind::Eof) return Fail("unexpected {{end}} or {{else}}");
    return nodes;
  }

 private:
  // Reads nodes until an item that closes or splits the enclosing block, consumes that item and
  // reports it in terminator. The caller decides whether that ending is allowed.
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
        // Only a whole word "if" may follow; the condition is parsed now and handed to
        // ParseControl through the terminator.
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
      // Passes the whole content, not rest, because the first word may be the name of a function.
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
    // Each nesting level has its own terminator, so an inner {{end}} cannot be mistaken for the
    // outer one.
    Terminator terminator;
    auto body = ParseList(terminator);
    if (!body) return std::unexpected(body.error());
    node.body = std::move(*body);
    switch (terminator.kind) {
      case Terminator::Kind::Eof:
        return Fail("missing {{end}}");
      case Terminator::Kind::End:
        return node;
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
        // Only {{end}} may close an else branch, so a second {{else}} or an {{else if}} after
        // {{else}} fails here too.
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

}  // namespace

// The whole text is split first, so an unclosed action is reported before any syntax error. Tokens
// are read action by action after that, and errors pass up unchanged.
Result<NodeList> Parse(std::string_view text) {
  auto items = Split(text);
  if (!items) return std::unexpected(items.error());
  return TemplateParser(std::move(*items)).Parse();
}

}  // namespace commandline::tmpl
