/*
 * Maps the text of --output to a format and binds the option to the string that text is kept in.
 */
#include "cmd/output_format.h"

namespace cmd {

OutputFormat ParseOutputFormat(std::string_view value) {
  if (value.empty()) return OutputFormat::Table;
  // The match is case-sensitive: "JSON" gives BareTable.
  return value == "json" ? OutputFormat::JSON : OutputFormat::BareTable;
}

void OutputOption::Declare(commandline::FlagSet& flags, OutputUsage usage, bool shorthand) {
  flags.StringVarP(&value_, "output", shorthand ? "o" : "", "",
                   usage == OutputUsage::SetToJSON ? "Set the output to JSON."
                                                   : "Used to designate the output as JSON");
}

}  // namespace cmd
