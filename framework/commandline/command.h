// The command tree of the plugin's command line: commands with sub-commands, local and
// persistent options, pre-run and run functions, usage and help rendered from templates, an
// automatic -h/--help option and an automatic `help` command on the root.
//
// Hand-written because no C++ library finds commands and options the way the host's users
// expect: options anywhere among the words (before the command word too), persistent options
// inherited down the tree, required options checked after the pre-run function, and usage
// texts rendered from the same text templates the plugin's commands declare.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/commandline/flag.h"
#include "framework/common/error.h"

namespace commandline {

/// One command of the tree; the root is the command that Execute runs.
class Command {
 public:
  /// A function run before the run function: 0 lets the invocation go on, any other value
  /// ends it with that exit status.
  using Hook = std::function<int(Command&, const std::vector<std::string>&)>;
  /// The run function, given the positional words; its result is the exit status.
  using RunFunc = std::function<int(Command&, const std::vector<std::string>&)>;

  std::string Use;                   ///< one-line usage; its first word is the command's name
  std::string Short;                 ///< short description
  std::string Long;                  ///< long description
  std::string Example;               ///< example text
  std::vector<std::string> Aliases;  ///< other words that select this command
  bool Hidden = false;               ///< left out of command lists and suggestions
  Hook PersistentPreRun;  ///< runs for this command and its descendants (the nearest one wins)
  Hook PreRun;            ///< runs for this command only, after the persistent one
  RunFunc Run;            ///< without one the command shows its help

  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  /// Attaches a sub-command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  /// Options of this command only.
  FlagSet& Flags() { return flags_; }
  /// Options of this command that its descendants inherit.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  /// Marks an own option (local or persistent) as required; fails when there is none.
  veyra::Result<void> MarkFlagRequired(std::string_view name);
  /// The option this command sees under `name` (own or inherited), or nullptr.
  Flag* LookupFlag(std::string_view name) const;
  /// True when that option was given on the command line.
  bool Changed(std::string_view name) const;

  /// The usage template; without one of its own a command uses its parent's.
  void SetUsageTemplate(std::string text) { usage_template_ = std::move(text); }
  /// The help template; without one of its own a command uses its parent's.
  void SetHelpTemplate(std::string text) { help_template_ = std::move(text); }
  const std::string& UsageTemplate() const;
  const std::string& HelpTemplate() const;

  /// Where help goes; without a stream of its own a command uses its parent's.
  void SetOut(std::ostream* out) { out_ = out; }
  /// Where usage and error lines go; without a stream of its own a command uses its parent's.
  void SetErr(std::ostream* err) { err_ = err; }
  std::ostream& OutOrStdout() const;
  std::ostream& ErrOrStderr() const;

  /// The first word of Use.
  std::string Name() const;
  /// The names from the root down to this command, joined by spaces.
  std::string CommandPath() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  /// Sub-commands in the order they were attached.
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  /// Sub-commands sorted by name, as command lists show them.
  std::vector<const Command*> Commands() const;

  // The values that usage and help templates ask of a command.
  bool Runnable() const { return static_cast<bool>(Run); }
  bool HasSubCommands() const { return !children_.empty(); }
  bool HasAvailableSubCommands() const;
  /// Not hidden, not the automatic help command, and runnable or with available sub-commands.
  bool IsAvailableCommand() const;
  /// Not runnable, not hidden and without available sub-commands: a topic for help only.
  bool IsAdditionalHelpTopicCommand() const;
  bool HasHelpSubCommands() const;
  /// Width to pad the names of this command and its siblings to (the longest, at least 11).
  int NamePadding() const;
  /// Width to pad the command paths of this command and its siblings to (at least 11).
  int CommandPathPadding() const;
  /// Own options, local and persistent.
  std::vector<Flag*> LocalFlags() const;
  /// Persistent options of the ancestors that no nearer option hides.
  std::vector<Flag*> InheritedFlags() const;
  bool HasAvailableLocalFlags() const;
  bool HasAvailableInheritedFlags() const;

  /// The usage template rendered for this command.
  std::string UsageString() const;
  /// Writes the usage to the error stream.
  void Usage() const;
  /// Writes the help to the output stream.
  void Help() const;

  /// Runs the command line `args` (the words after the program's own name) from the root:
  /// finds the command, sets the options, shows help or runs the pre-run and run functions.
  /// Returns the exit status: the run function's, 0 for help, 1 for errors the parser reports.
  int Execute(const std::vector<std::string>& args);

 private:
  struct Found {
    Command* command = nullptr;
    std::vector<std::string> args;  // the words left once the command words are taken out
    std::string error;              // set when the root met an unknown command word
  };

  Found Find(const std::vector<std::string>& args);
  Command* FindChild(std::string_view word) const;
  std::vector<Flag*> AllFlags() const;
  void InitDefaultHelpFlag();
  void InitDefaultHelpCmd();
  int ExecuteFound(const std::vector<std::string>& args);
  std::string Suggestions(std::string_view typed) const;
  void ReportError(const std::string& message) const;

  FlagSet flags_;
  FlagSet persistent_flags_;
  bool help_value_ = false;
  std::string usage_template_;
  std::string help_template_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  Command* parent_ = nullptr;
  Command* help_command_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
};

}  // namespace commandline
