/*
 * Runs one template function on arguments that are already evaluated, so neither or nor and can
 * skip evaluating an operand. CallFunction picks the branch by name, checks the argument count and
 * types there, and returns a new value or the first error. The comparison functions share Compare,
 * which reduces two values to one sign. Nothing is kept between calls.
 */
#include "framework/commandline/template/functions.h"

#include <fmt/format.h>

#include "framework/common/text/text.h"

namespace commandline::tmpl {

using veyra::Fail;
using veyra::Result;

namespace {

// -1, 0 or 1; fails for values of different or unordered kinds.
Result<int> Compare(const Value& a, const Value& b, bool ordered) {
  // Kinds are not converted, so comparing 1 with "1" is an error, not false. The std::get calls on
  // b below rely on this check.
  if (a.index() != b.index()) return Fail("incompatible types for comparison");
  if (const auto* x = std::get_if<std::int64_t>(&a)) {
    const auto y = std::get<std::int64_t>(b);
    return *x < y ? -1 : *x > y ? 1 : 0;
  }
  if (const auto* x = std::get_if<std::string>(&a)) {
    const int r = x->compare(std::get<std::string>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  // Booleans can be tested for equality but have no order, so lt and its kin fail on them.
  if (const auto* x = std::get_if<bool>(&a); x != nullptr && !ordered) {
    return *x == std::get<bool>(b) ? 0 : 1;
  }
  // Nil, commands and lists end here even when both sides have the same type.
  return Fail("invalid type for comparison");
}

}  // namespace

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
      // Returns the deciding value itself, not a boolean: or "" "x" gives "x", and 1 0 2 gives 0.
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
    // Stops at the first match, so eq 1 2 1 is true. A type mismatch met before a match fails the
    // call.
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
    // A substring test: an empty addition always counts as present.
    if (s->find(*add) != std::string::npos) return Value(*s);
    return Value(*s + " " + *add);
  }
  if (name == "rpad") {
    if (auto ok = want(2); !ok) return std::unexpected(ok.error());
    auto s = AsString(args[0], name);
    if (!s) return std::unexpected(s.error());
    auto width = AsInt(args[1], name);
    if (!width) return std::unexpected(width.error());
    const auto count = static_cast<std::int64_t>(text::RuneCount(*s));
    // Width counts runes, not bytes: a count of 4 with width 7 adds 3 spaces. Longer text is never
    // cut, and a negative width adds nothing.
    if (count < *width) s->append(static_cast<std::size_t>(*width - count), ' ');
    return Value(*s);
  }
  return Fail(fmt::format("function {} not defined", text::Quote(name)));
}

}  // namespace commandline::tmpl
