// Reading the words of a command line: which word names the next sub-command, and how the
// options among the words set their values. Long options are "--name value" or "--name=value";
// short ones "-n value", "-nvalue" or "-n=value", several boolean ones combine ("-sc"); "--"
// ends the options; "-" alone and the empty word are positional.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/commandline/flag.h"
#include "framework/common/error.h"

namespace commandline {

/// The option of `flags` with this long name, the first match winning; nullptr when none.
Flag* FindFlag(const std::vector<Flag*>& flags, std::string_view name);
/// The option of `flags` with this one-letter short name; nullptr when none.
Flag* FindShorthand(const std::vector<Flag*>& flags, char shorthand);

/// Index of the first word that may name a sub-command: a word that is not an option, not the
/// value of a known option and stands before "--"; npos when there is none. Options not in
/// `flags` are taken not to consume the next word.
std::size_t FirstCommandWord(const std::vector<Flag*>& flags, const std::vector<std::string>& args);

/// Sets the options among `args` and returns the remaining positional words in order. The
/// failure is the message to show ("unknown flag: --bogus", "flag needs an argument: ...",
/// "invalid argument ...").
veyra::Result<std::vector<std::string>> ParseArgs(const std::vector<Flag*>& flags,
                                                  const std::vector<std::string>& args);

}  // namespace commandline
