#include "framework/commandline/flag.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "framework/common/strconv/strconv.h"
#include "framework/common/text/text.h"

namespace commandline {
// The changed mark is set only after the setter succeeds, so a refused value leaves it as it was.
// The set member must hold a function, since calling an empty std::function throws. A repeated
// option simply stores again, so the last value wins.
veyra::Result<void> Flag::Set(std::string_view value) {
  if (auto stored = set(value); !stored) return stored;
  changed = true;
  return {};
}

std::string Flag::TypeName() const {
  switch (kind) {
    case FlagKind::Text:
      return "string";
    case FlagKind::Int:
      return "int";
    case FlagKind::Bool:
      return "";
  }
  return "";
}

// Compares text, so it relies on the spelling the definitions below store: std::to_string gives
// "0" for zero, and booleans are spelt "true" or "false".
bool Flag::DefaultIsZero() const {
  switch (kind) {
    case FlagKind::Text:
      return default_text.empty();
    case FlagKind::Int:
      return default_text == "0";
    case FlagKind::Bool:
      return default_text == "false";
  }
  return true;
}

// Each Flag gets its own heap allocation, so references and pointers handed out stay valid while
// flags_ grows. Duplicate names are not refused; Lookup then finds the one defined first.
Flag& FlagSet::Add(Flag flag) {
  flags_.push_back(std::make_unique<Flag>(std::move(flag)));
  return *flags_.back();
}

Flag& FlagSet::StringVarP(std::string* target, std::string name, std::string shorthand,
                          std::string value, std::string usage) {
  *target = value;
  // The default was copied into the target first because value is moved from here. The closure
  // keeps the bare pointer, so the target must outlive any later Set.
  return Add(Flag{.name = std::move(name),
                  .shorthand = std::move(shorthand),
                  .usage = std::move(usage),
                  .kind = FlagKind::Text,
                  .default_text = std::move(value),
                  .set = [target](std::string_view v) -> veyra::Result<void> {
                    *target = std::string(v);
                    return {};
                  }});
}

// Both integer widths: the flag parses within the limits of `Int` and stores the value there.
template <class Int>
Flag& FlagSet::AddInteger(Int* target, std::string name, std::string shorthand, Int value,
                          std::string usage) {
  *target = value;
  return Add(Flag{.name = std::move(name),
                  .shorthand = std::move(shorthand),
                  .usage = std::move(usage),
                  .kind = FlagKind::Int,
                  .default_text = std::to_string(value),
                  .set = [target](std::string_view v) -> veyra::Result<void> {
                    auto parsed = ParseInteger(v, std::numeric_limits<Int>::min(),
                                               std::numeric_limits<Int>::max());
                    if (!parsed) return std::unexpected(parsed.error());
                    *target = static_cast<Int>(*parsed);
                    return {};
                  }});
}

Flag& FlagSet::IntVarP(int* target, std::string name, std::string shorthand, int value,
                       std::string usage) {
  return AddInteger(target, std::move(name), std::move(shorthand), value, std::move(usage));
}

Flag& FlagSet::IntVarP(std::int64_t* target, std::string name, std::string shorthand,
                       std::int64_t value, std::string usage) {
  return AddInteger(target, std::move(name), std::move(shorthand), value, std::move(usage));
}

Flag& FlagSet::BoolVarP(bool* target, std::string name, std::string shorthand, bool value,
                        std::string usage) {
  *target = value;
  return Add(Flag{.name = std::move(name),
                  .shorthand = std::move(shorthand),
                  .usage = std::move(usage),
                  .kind = FlagKind::Bool,
                  .default_text = value ? "true" : "false",
                  .set = [target](std::string_view v) -> veyra::Result<void> {
                    auto parsed = ParseBoolean(v);
                    if (!parsed) return std::unexpected(parsed.error());
                    *target = *parsed;
                    return {};
                  }});
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

bool FlagSet::Changed(std::string_view name) const {
  const Flag* flag = Lookup(name);
  return flag != nullptr && flag->changed;
}

std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> all;
  for (const auto& flag : flags_) all.push_back(flag.get());
  return all;
}

// The qualifier is needed: unqualified, the name would find this member, which takes no arguments.
std::string FlagSet::FlagUsages() const { return commandline::FlagUsages(All()); }

std::string FlagUsages(const std::vector<Flag*>& flags) {
  std::vector<const Flag*> shown;
  for (const Flag* flag : flags) {
    if (!flag->hidden) shown.push_back(flag);
  }
  // Byte order puts "Zone" before "all"; being stable, the sort keeps equal names in the order
  // given.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });

  struct Line {
    std::string left;
    std::string usage;
  };
  std::vector<Line> lines;
  std::size_t longest = 0;
  for (const Flag* flag : shown) {
    Line line;
    // The six spaces match the width of "  -x, ", so long names line up whether or not there is a
    // short one.
    line.left = flag->shorthand.empty() ? fmt::format("      --{}", flag->name)
                                        : fmt::format("  -{}, --{}", flag->shorthand, flag->name);
    if (const std::string type = flag->TypeName(); !type.empty()) line.left += " " + type;
    line.usage = flag->usage;
    if (!flag->DefaultIsZero()) {
      line.usage += flag->kind == FlagKind::Text
                        ? fmt::format(" (default {})", text::Quote(flag->default_text))
                        : fmt::format(" (default {})", flag->default_text);
    }
    longest = std::max(longest, line.left.size());
    lines.push_back(std::move(line));
  }

  // Usage texts start three columns after the longest left column; a line break inside a
  // usage text continues at that column.
  const std::string continuation = "\n" + std::string(longest + 3, ' ');
  std::string out;
  for (const Line& line : lines) {
    out += line.left;
    // With left columns "  -o, --output string" (21 characters) and "      --all" (11), the second
    // gets 21 - 11 + 3 = 13 spaces, and both usage texts start after 24 characters.
    out += std::string(longest - line.left.size() + 3, ' ');
    std::string usage = line.usage;
    // The inserted text begins with a line break itself, so the search must resume behind it or it
    // would find the same break forever.
    for (std::size_t pos = 0; (pos = usage.find('\n', pos)) != std::string::npos;
         pos += continuation.size()) {
      usage.replace(pos, 1, continuation);
    }
    out += usage;
    out += '\n';
  }
  return out;
}

veyra::Result<std::int64_t> ParseInteger(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
  auto parsed = strconv::ParseInt(text, min, max);
  if (parsed) return *parsed;
  const char* reason =
      parsed.error() == strconv::NumError::kRange ? "value out of range" : "invalid syntax";
  return veyra::Fail(fmt::format("parsing {}: {}", text::Quote(text), reason));
}

veyra::Result<bool> ParseBoolean(std::string_view text) {
  if (auto parsed = strconv::ParseBool(text)) return *parsed;
  return veyra::Fail(fmt::format("parsing {}: invalid syntax", text::Quote(text)));
}

}  // namespace commandline
