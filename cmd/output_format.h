// How a service command shows its result, decided once from its --output option: the option is
// declared here for every command that has it, and its value is read here alone.
#pragma once

#include <string>
#include <string_view>

#include "framework/commandline/flag.h"

namespace cmd {

/// What the value of --output asks for.
enum class OutputFormat {
  Table,      ///< no value: the progress line, then SUCCESS and a table
  JSON,       ///< exactly "json": the result alone, as JSON
  BareTable,  ///< any other value: the table without the progress line
};

/// The format that an --output value asks for.
OutputFormat ParseOutputFormat(std::string_view value);

/// Whether the progress line comes before the service call.
inline bool ShowsProgress(OutputFormat format) { return format == OutputFormat::Table; }

/// The usage line of --output, which the commands word in one of two ways.
enum class OutputUsage {
  SetToJSON,        ///< "Set the output to JSON."
  DesignateAsJSON,  ///< "Used to designate the output as JSON"
};

/// The --output option of one command.
class OutputOption {
 public:
  /// Declares --output on `flags`, with the shorthand -o unless `shorthand` is false.
  void Declare(commandline::FlagSet& flags, OutputUsage usage, bool shorthand = true);
  /// The format the option's value asks for.
  OutputFormat Format() const { return ParseOutputFormat(value_); }

 private:
  std::string value_;
};

}  // namespace cmd
