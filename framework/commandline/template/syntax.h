// The parsed form of a template: text and actions, the control structures {{if}}, {{range}}
// and {{with}} with their branches, and the pipelines inside actions. Parse turns a template's
// text into it; the renderer walks it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/commandline/template/values.h"
#include "framework/common/error.h"

namespace commandline::tmpl {

struct Pipeline;

/// One operand of a call.
struct Operand {
  enum class Kind { Dot, Field, Function, Literal, Sub } kind = Kind::Dot;
  std::vector<std::string> fields;  // Field: the chain after the dot
  std::string name;                 // Function
  Value literal;                    // Literal
  std::shared_ptr<Pipeline> sub;    // Sub: a parenthesised pipeline
};

/// One call of a pipeline: a function and its arguments, or a single operand.
struct Call {
  std::vector<Operand> operands;
};

/// A pipeline: calls joined by "|", each given the value of the one before as its last argument.
struct Pipeline {
  std::vector<Call> calls;
};

/// One node of a template.
struct Node {
  enum class Kind { Text, Action, If, Range, With } kind = Kind::Text;
  std::string text;
  Pipeline pipeline;
  std::vector<Node> body;
  std::vector<Node> otherwise;
};

/// A template, or one branch of a control structure.
using NodeList = std::vector<Node>;

/// Parses a whole template; the failure names what is wrong.
veyra::Result<NodeList> Parse(std::string_view text);

}  // namespace commandline::tmpl
