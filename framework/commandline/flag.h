// Command options: their definitions, the values they write into the command's own variables,
// and the aligned option listing that usage texts show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"

namespace commandline {

/// The kind of value an option takes.
enum class FlagKind { Text, Int, Bool };

/// One option of a command.
struct Flag {
  std::string name;       ///< long name, used as --name
  std::string shorthand;  ///< one letter used as -x, or empty
  std::string usage;      ///< the text shown in the option listing
  FlagKind kind = FlagKind::Text;
  std::string default_text;  ///< the default as shown in the listing
  bool changed = false;      ///< set on the command line (even to an empty value)
  bool required = false;
  bool hidden = false;
  /// Parses `value` and stores it in the bound variable; the error text is the reason.
  std::function<veyra::Result<void>(std::string_view value)> set;

  /// Stores a value given on the command line and marks the option as changed.
  veyra::Result<void> Set(std::string_view value);
  /// The value kind shown in the listing: "string", "int", or empty for booleans.
  std::string TypeName() const;
  /// Booleans stand alone (--crn); other options need a value.
  bool TakesValue() const { return kind != FlagKind::Bool; }
  /// True when the default is the kind's zero value and so is not shown.
  bool DefaultIsZero() const;
};

/// The options defined on one command, in definition order. Defining an option writes its
/// default into the bound variable at once.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  /// A text option bound to `target`.
  Flag& StringVarP(std::string* target, std::string name, std::string shorthand, std::string value,
                   std::string usage);
  /// An integer option bound to `target`; values outside int's range are refused.
  Flag& IntVarP(int* target, std::string name, std::string shorthand, int value, std::string usage);
  /// An integer option bound to a 64-bit `target`.
  Flag& IntVarP(std::int64_t* target, std::string name, std::string shorthand, std::int64_t value,
                std::string usage);
  /// A boolean option bound to `target`.
  Flag& BoolVarP(bool* target, std::string name, std::string shorthand, bool value,
                 std::string usage);

  /// The option with this long name, or nullptr.
  Flag* Lookup(std::string_view name) const;
  /// True when the option exists and was set on the command line.
  bool Changed(std::string_view name) const;
  /// All options in definition order.
  std::vector<Flag*> All() const;
  /// The option listing of this set.
  std::string FlagUsages() const;

 private:
  Flag& Add(Flag flag);
  template <class Int>
  Flag& AddInteger(Int* target, std::string name, std::string shorthand, Int value,
                   std::string usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

/// The option listing: one line per visible option sorted by long name, "  -x, --name" or
/// "      --name", the value kind, the usage texts aligned three spaces after the longest left
/// column, and " (default ...)" when the default is not the zero value.
std::string FlagUsages(const std::vector<Flag*>& flags);

/// Integer text: optional sign, then 0x/0X hexadecimal, a leading 0 octal, else decimal;
/// the failure is the reason text ("parsing \"abc\": invalid syntax", "... value out of range").
veyra::Result<std::int64_t> ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);

/// Boolean text: 1, t, T, TRUE, true, True or 0, f, F, FALSE, false, False.
veyra::Result<bool> ParseBoolean(std::string_view text);

}  // namespace commandline
