// The values a usage or help template works on: the command it renders and what its fields
// lead to (text, numbers, truth values, lists of commands and of options), how each counts as
// true and prints, and the fields a template can read of a command or an option list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/commandline/flag.h"
#include "framework/common/error.h"

namespace commandline {

class Command;

namespace tmpl {

/// A list of options, as .LocalFlags and .InheritedFlags give it.
struct FlagList {
  std::vector<Flag*> flags;
};

/// One value of a template: nothing, a truth value, an integer, text, a command, a list of
/// commands or a list of options.
using Value = std::variant<std::monostate, bool, std::int64_t, std::string, const Command*,
                           std::vector<const Command*>, FlagList>;

/// The name of the value's type in error texts ("nil", "bool", "int", "string", ...).
const char* TypeOf(const Value& v);
/// Whether the value counts as true in {{if}} and {{with}}: not empty, not zero, not nil.
bool Truth(const Value& v);
/// The text an action prints for the value; lists and commands cannot be printed.
veyra::Result<std::string> Print(const Value& v);
/// The value as text, or an error naming `function`.
veyra::Result<std::string> AsString(const Value& v, std::string_view function);
/// The value as an integer, or an error naming `function`.
veyra::Result<std::int64_t> AsInt(const Value& v, std::string_view function);

/// The field `name` of a command or an option list (.Name, .LocalFlags, .FlagUsages, ...).
veyra::Result<Value> FieldOf(const Value& receiver, const std::string& name);

}  // namespace tmpl
}  // namespace commandline
