/*
 * Finds the command that a list of words selects, parses its options and runs it, or prints help.
 * Execution starts at the root, walks down the tree removing one command word at a time, and hands
 * the remaining words to the command reached. Templates, output streams and persistent options are
 * looked up through the parent links, the nearest setting winning. The help command is added
 * before the search, and the help option once the command is known. Usage and help texts are
 * rendered from templates that query the same command object.
 */
#include "framework/commandline/command.h"

#include <fmt/format.h>

#include <algorithm>

#include "framework/commandline/parse.h"
#include "framework/commandline/streams.h"
#include "framework/commandline/template.h"
#include "framework/common/text/text.h"

namespace commandline {
namespace {

constexpr int kMinPadding = 11;
// The most single-character edits a mistyped word may be away from a command name and still bring
// up that name.
constexpr std::size_t kSuggestionDistance = 2;

// Used by commands that neither they nor their ancestors gave a template.
const std::string kDefaultUsageTemplate =
    "Usage:{{if .Runnable}}\n"
    "  {{.CommandPath}}{{end}}{{if .HasAvailableSubCommands}}\n"
    "  {{.CommandPath}} [command]\n\n"
    "Commands:{{range .Commands}}{{if .IsAvailableCommand}}\n"
    "  {{rpad .Name .NamePadding }} {{.Short}}{{end}}{{end}}{{end}}{{if "
    ".HasAvailableLocalFlags}}\n\n"
    "Options:\n"
    "{{.LocalFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}{{if "
    ".HasAvailableInheritedFlags}}\n\n"
    "Global options:\n"
    "{{.InheritedFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}\n";

// Shows the long description, or the short one when there is no long one, then the usage. A
// command that can neither run nor has sub-commands gets the description alone.
const std::string kDefaultHelpTemplate =
    "{{with (or .Long .Short)}}{{. | trimTrailingWhitespaces}}\n\n{{end}}"
    "{{if or .Runnable .HasSubCommands}}{{.UsageString}}{{end}}";

// Levenshtein distance, counting insertions, deletions and substitutions, in a single row of the
// usual table. Swapped letters cost two: "lsit" to "list" gives 2.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // This cell still holds the previous row's value. It is saved before being overwritten
      // because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Options by name, the first of a name winning.
std::vector<Flag*> Unique(const std::vector<Flag*>& flags) {
  std::vector<Flag*> out;
  for (Flag* flag : flags) {
    // The result depends on the input order: callers list nearer options first, so a nearer option
    // hides a farther one of the same name.
    if (FindFlag(out, flag->name) == nullptr) out.push_back(flag);
  }
  return out;
}

}  // namespace

// Takes ownership. The returned reference stays valid when more children are added, since the
// vector moves the pointers and not the commands.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// The mark sits on the option itself, so a persistent option marked here is also required when a
// descendant runs. The check comes in ExecuteFound.
veyra::Result<void> Command::MarkFlagRequired(std::string_view name) {
  Flag* flag = flags_.Lookup(name);
  if (flag == nullptr) flag = persistent_flags_.Lookup(name);
  if (flag == nullptr) return veyra::Fail(fmt::format("no such flag -{}", name));
  flag->required = true;
  return {};
}

Flag* Command::LookupFlag(std::string_view name) const { return FindFlag(AllFlags(), name); }

// An unknown name gives false, the same as an option that was not given.
bool Command::Changed(std::string_view name) const {
  const Flag* flag = LookupFlag(name);
  return flag != nullptr && flag->changed;
}

// An empty template counts as not set, so setting an empty string goes back to inheriting.
const std::string& Command::UsageTemplate() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (!c->usage_template_.empty()) return c->usage_template_;
  }
  return kDefaultUsageTemplate;
}

const std::string& Command::HelpTemplate() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (!c->help_template_.empty()) return c->help_template_;
  }
  return kDefaultHelpTemplate;
}

std::ostream& Command::OutOrStdout() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return DefaultOut();
}

std::ostream& Command::ErrOrStderr() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return DefaultErr();
}

// Without a space, find returns npos and the whole of Use is the name; "help [command]" gives
// "help".
std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::string Command::CommandPath() const {
  return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::vector<const Command*> Command::Commands() const {
  std::vector<const Command*> sorted;
  for (const auto& child : children_) sorted.push_back(child.get());
  // Sorts a list of pointers, so the attachment order that lookup and suggestions follow is
  // unchanged. Equal names keep that order too.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return sorted;
}

// Calls IsAvailableCommand on the children, which calls back here for theirs, so a group counts as
// available only if something runnable lies below it.
bool Command::HasAvailableSubCommands() const {
  return std::ranges::any_of(children_,
                             [](const auto& child) { return child->IsAvailableCommand(); });
}

bool Command::IsAvailableCommand() const {
  if (Hidden) return false;
  // Compared by identity, not name: only the command InitDefaultHelpCmd made is left out, and one
  // of the application's own called "help" can still be listed.
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

// Children that are all unavailable do not count, so a group with only hidden commands is a topic
// as well.
bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || Hidden) return false;
  return !HasAvailableSubCommands();
}

bool Command::HasHelpSubCommands() const {
  return std::ranges::any_of(
      children_, [](const auto& child) { return child->IsAdditionalHelpTopicCommand(); });
}

// The parent's children include this command, and hidden ones count too. With "list" and
// "resource-group" the width is 14; with "list" alone it stays 11.
int Command::NamePadding() const {
  std::size_t longest = kMinPadding;
  if (parent_ != nullptr) {
    for (const auto& sibling : parent_->children_)
      longest = std::max(longest, sibling->Name().size());
  }
  return static_cast<int>(longest);
}

int Command::CommandPathPadding() const {
  std::size_t longest = kMinPadding;
  if (parent_ != nullptr) {
    for (const auto& sibling : parent_->children_) {
      longest = std::max(longest, sibling->CommandPath().size());
    }
  }
  return static_cast<int>(longest);
}

// The order is own local, own persistent, then the ancestors' persistent options from the nearest
// up. Duplicates are kept; Unique relies on this order to pick the nearest.
std::vector<Flag*> Command::AllFlags() const {
  std::vector<Flag*> all = flags_.All();
  for (Flag* flag : persistent_flags_.All()) all.push_back(flag);
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* flag : c->persistent_flags_.All()) all.push_back(flag);
  }
  return all;
}

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> local = flags_.All();
  for (Flag* flag : persistent_flags_.All()) local.push_back(flag);
  return Unique(local);
}

std::vector<Flag*> Command::InheritedFlags() const {
  const std::vector<Flag*> local = LocalFlags();
  std::vector<Flag*> inherited;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* flag : c->persistent_flags_.All()) {
      // Skips a name already taken by this command or a nearer ancestor, so an option is listed
      // under one heading only, with the definition that applies here.
      if (FindFlag(local, flag->name) == nullptr && FindFlag(inherited, flag->name) == nullptr) {
        inherited.push_back(flag);
      }
    }
  }
  return inherited;
}

bool Command::HasAvailableLocalFlags() const {
  return std::ranges::any_of(LocalFlags(), [](const Flag* flag) { return !flag->hidden; });
}

bool Command::HasAvailableInheritedFlags() const {
  return std::ranges::any_of(InheritedFlags(), [](const Flag* flag) { return !flag->hidden; });
}

// A template that fails to render yields its error message as the text, so callers always have
// something to print.
std::string Command::UsageString() const {
  auto text = RenderTemplate(UsageTemplate(), *this);
  return text ? *text : text.error().message + "\n";
}

void Command::Usage() const { ErrOrStderr() << UsageString(); }

void Command::Help() const {
  auto text = RenderTemplate(HelpTemplate(), *this);
  if (!text) {
    ErrOrStderr() << text.error().message << "\n";
    return;
  }
  OutOrStdout() << *text;
}

// Names and aliases must match exactly, including case. Where two children share a word, the one
// attached first wins.
Command* Command::FindChild(std::string_view word) const {
  for (const auto& child : children_) {
    if (child->Name() == word || std::ranges::find(child->Aliases, word) != child->Aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

// Returns an empty string or a block beginning with a blank line, so that it can be appended
// straight to the error message.
std::string Command::Suggestions(std::string_view typed) const {
  const std::string lowered = text::ToLowerASCII(typed);
  std::string out;
  for (const auto& child : children_) {
    if (!child->IsAvailableCommand()) continue;
    const std::string name = text::ToLowerASCII(child->Name());
    // The prefix test catches unfinished words: "inst" is three edits from "install", too far for
    // the distance, but it is a prefix.
    if (EditDistance(lowered, name) <= kSuggestionDistance || name.starts_with(lowered)) {
      out += "\t" + child->Name() + "\n";
    }
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

// Follows command words down from this command. From the root, {"key", "list", "x"} selects "key",
// then its child "list", and leaves {"x"}. Options written before or between command words stay in
// the list for the command finally reached.
Command::Found Command::Find(const std::vector<std::string>& args) {
  Found found{this, args, {}};
  for (;;) {
    // Uses the options visible at the command reached so far, so the set changes with each step
    // down.
    const std::size_t index = FirstCommandWord(found.command->AllFlags(), found.args);
    if (index == std::string::npos) break;
    const std::string& word = found.args[index];
    Command* next = found.command->FindChild(word);
    if (next == nullptr) {
      // Only the root refuses a word that names none of its commands; below it the word is
      // a positional argument.
      if (found.command->parent_ == nullptr && found.command->HasSubCommands()) {
        found.error = fmt::format("unknown command {} for {}{}", text::Quote(word),
                                  text::Quote(found.command->CommandPath()),
                                  found.command->Suggestions(word));
      }
      break;
    }
    // `word` refers into this vector and is invalid after the erase, which is why the child is
    // looked up first.
    found.args.erase(found.args.begin() + static_cast<std::ptrdiff_t>(index));
    found.command = next;
  }
  return found;
}

// Safe to repeat: a second call finds the option and returns. An application's own or inherited
// "help" is kept, and the shorthand is left empty when -h is taken.
void Command::InitDefaultHelpFlag() {
  if (LookupFlag("help") != nullptr) return;
  const std::string shorthand = FindShorthand(AllFlags(), 'h') == nullptr ? "h" : "";
  const std::string name = Name();
  flags_.BoolVarP(&help_value_, "help", shorthand, false,
                  "help for " + (name.empty() ? std::string("this command") : name));
}

void Command::InitDefaultHelpCmd() {
  // Does nothing for a root without sub-commands, whose words are all positional, or when an
  // earlier call already added the command.
  if (!HasSubCommands() || help_command_ != nullptr) return;
  auto help = std::make_unique<Command>();
  help->Use = "help [command]";
  help->Short = "Help about any command";
  help->Long = "Help provides help for any command in the application.\nSimply type " + Name() +
               " help [path to command] for full details.";
  help->Run = [](Command& self, const std::vector<std::string>& args) {
    Command& root = self.Root();
    // The words after "help" are resolved just like a command line, so aliases work here too.
    const Found found = root.Find(args);
    if (!found.error.empty()) {
      std::string topics;
      for (const std::string& arg : args)
        topics += (topics.empty() ? "" : " ") + text::QuoteBack(arg);
      self.ErrOrStderr() << "Unknown help topic [" << topics << "]\n";
      // Every command of the tree has the help option, so the root usage shown here is the
      // same text as `vy` alone shows.
      root.InitDefaultHelpFlag();
      root.Usage();
      return 1;
    }
    // The command looked up here does not pass through ExecuteFound, so it needs its help option
    // added for the text to list it.
    found.command->InitDefaultHelpFlag();
    found.command->Help();
    return 0;
  };
  // The pointer is kept to prevent a second help command and to let IsAvailableCommand recognize
  // this one.
  help_command_ = &AddCommand(std::move(help));
}

void Command::ReportError(const std::string& message) const {
  ErrOrStderr() << "Error: " << message << "\n" << UsageString() << "\n";
}

int Command::Execute(const std::vector<std::string>& args) {
  // Called on a sub-command, this starts again at the root, and `args` is read as words from
  // there.
  if (parent_ != nullptr) return Root().Execute(args);
  // Must come before Find, or "help" would be refused as an unknown command.
  InitDefaultHelpCmd();
  const Found found = Find(args);
  if (!found.error.empty()) {
    ErrOrStderr() << "Error: " << found.error << "\n"
                  << "Run '" << CommandPath() << " --help' for usage.\n";
    return 1;
  }
  return found.command->ExecuteFound(found.args);
}

int Command::ExecuteFound(const std::vector<std::string>& args) {
  // Must come before parsing, so that -h and --help are known options.
  InitDefaultHelpFlag();
  const auto positional = ParseArgs(AllFlags(), args);
  if (!positional) {
    ReportError(positional.error().message);
    return 1;
  }

  // Help wins over everything that follows: running, the pre-run functions and the
  // required-option check.
  if (help_value_ || !Runnable()) {
    Help();
    return 0;
  }

  // Looks from this command upwards and runs only the first hook found; the ancestors' hooks above
  // it are skipped. The hook receives the command being run, not the one that declares it.
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->PersistentPreRun) {
      if (const int status = c->PersistentPreRun(*this, *positional); status != 0) return status;
      break;
    }
  }
  if (PreRun) {
    if (const int status = PreRun(*this, *positional); status != 0) return status;
  }

  std::vector<std::string> missing;
  // Reduced by name first, so a required option of an ancestor is not demanded when a nearer
  // option hides it.
  for (const Flag* flag : Unique(AllFlags())) {
    if (flag->required && !flag->changed) missing.push_back(flag->name);
  }
  if (!missing.empty()) {
    std::ranges::sort(missing);
    std::string names;
    // Each step leaves the last quote open: for a and b the text grows from "a to "a", "b, and the
    // message below supplies the closing quote.
    for (const std::string& name : missing) names += (names.empty() ? "\"" : "\", \"") + name;
    ReportError("required flag(s) " + names + "\" not set");
    return 1;
  }

  return Run(*this, *positional);
}

}  // namespace commandline
