// The renderer: walks the parsed template with the command as the starting value, evaluating
// pipelines (fields, functions, literals, parenthesised pipelines) and printing actions.
#include "framework/commandline/template.h"

#include <fmt/format.h>

#include "framework/commandline/command.h"
#include "framework/commandline/template/functions.h"
#include "framework/commandline/template/syntax.h"
#include "framework/commandline/template/values.h"

namespace commandline {

using veyra::Fail;
using veyra::Result;

namespace tmpl {
namespace {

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

// Renders `nodes` with `dot` as the value of ".", appending to `out`.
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
}  // namespace tmpl

veyra::Result<std::string> RenderTemplate(std::string_view text, const Command& command) {
  auto nodes = tmpl::Parse(text);
  if (!nodes) return Fail("template: " + nodes.error().message);
  std::string out;
  if (auto r = tmpl::Render(*nodes, tmpl::Value(&command), out); !r)
    return Fail("template: " + r.error().message);
  return out;
}

}  // namespace commandline
