/*
 * Defines how template values behave: what counts as true, how they print, and which fields they
 * offer. FieldOf looks at the receiver's type and hands the name to the table for commands or for
 * option lists; the value it returns can be the receiver of the next lookup. Wrong types and
 * unknown names come back as errors, with TypeOf supplying the type names.
 */
#include "framework/commandline/template/values.h"

#include <fmt/format.h>

#include "framework/commandline/command.h"

namespace commandline::tmpl {

using veyra::Fail;
using veyra::Result;

const char* TypeOf(const Value& v) {
  // Indexed by the variant's position, so the names must keep the order of the alternatives in
  // Value: an integer has index 2 and gives "int". A new alternative needs a name in the same
  // place.
  static constexpr const char* kNames[] = {"nil",     "bool",     "int",  "string",
                                           "command", "commands", "flags"};
  return kNames[v.index()];
}

// Text counts by length alone, so "false" and "0" are true. An option list is true even when it is
// empty; HasFlags tells whether it holds anything.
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

Result<std::string> Print(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return std::string(*b ? "true" : "false");
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  // Nil prints as visible text instead of failing, unlike commands and lists.
  if (std::holds_alternative<std::monostate>(v)) return std::string("<no value>");
  return Fail(fmt::format("cannot print a value of type {}", TypeOf(v)));
}

// Does not convert: trim on the integer 5 fails with "trim: expected string, got int".
Result<std::string> AsString(const Value& v, std::string_view function) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return Fail(fmt::format("{}: expected string, got {}", function, TypeOf(v)));
}

Result<std::int64_t> AsInt(const Value& v, std::string_view function) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return Fail(fmt::format("{}: expected int, got {}", function, TypeOf(v)));
}

namespace {

// Names match exactly, including case. Only the field asked for is computed, at the time of the
// call.
Result<Value> CommandField(const Command& c, const std::string& name) {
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
  // The cast selects the integer alternative of Value, the one AsInt accepts, so the result can
  // serve as the width for rpad.
  if (name == "NamePadding") return Value(static_cast<std::int64_t>(c.NamePadding()));
  if (name == "CommandPath") return Value(c.CommandPath());
  if (name == "CommandPathPadding") return Value(static_cast<std::int64_t>(c.CommandPathPadding()));
  if (name == "Use") return Value(c.Use);
  if (name == "Short") return Value(c.Short);
  if (name == "Long") return Value(c.Long);
  if (name == "Example") return Value(c.Example);
  if (name == "HasAvailableLocalFlags") return Value(c.HasAvailableLocalFlags());
  if (name == "HasAvailableInheritedFlags") return Value(c.HasAvailableInheritedFlags());
  // The list holds plain pointers and does not own the flags, so they must outlive the value.
  if (name == "LocalFlags") return Value(FlagList{c.LocalFlags()});
  if (name == "InheritedFlags") return Value(FlagList{c.InheritedFlags()});
  if (name == "UsageString") return Value(c.UsageString());
  return Fail(fmt::format("can't evaluate field {} of a command", name));
}

Result<Value> FlagListField(const FlagList& list, const std::string& name) {
  if (name == "FlagUsages") return Value(FlagUsages(list.flags));
  if (name == "HasFlags") return Value(!list.flags.empty());
  if (name == "HasAvailableFlags") {
    // One flag that is not hidden is enough. A list of two hidden flags has HasFlags true but
    // HasAvailableFlags false.
    for (const Flag* flag : list.flags) {
      if (!flag->hidden) return Value(true);
    }
    return Value(false);
  }
  return Fail(fmt::format("can't evaluate field {} of an option list", name));
}

}  // namespace

// Resolves a single name, so .LocalFlags.FlagUsages takes two calls. A null command is not
// dereferenced but falls through to the error, as do text, numbers and lists of commands.
Result<Value> FieldOf(const Value& receiver, const std::string& name) {
  if (const auto* c = std::get_if<const Command*>(&receiver); c != nullptr && *c != nullptr) {
    return CommandField(**c, name);
  }
  if (const auto* list = std::get_if<FlagList>(&receiver)) return FlagListField(*list, name);
  return Fail(fmt::format("can't evaluate field {} in type {}", name, TypeOf(receiver)));
}

}  // namespace commandline::tmpl
