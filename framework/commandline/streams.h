// Where commands write when no stream was set on them or their parents: help to the output
// stream, usage and the parser's error lines to the error stream. These are the terminal
// layer's streams (so tests that capture those capture the parser too) unless replaced here.
#pragma once

#include <functional>
#include <ostream>

namespace commandline {

/// The stream help goes to by default.
std::ostream& DefaultOut();
/// The stream usage and error lines go to by default.
std::ostream& DefaultErr();
/// Replaces the default streams; an empty function restores the terminal's stream.
void SetDefaultStreams(std::function<std::ostream&()> out, std::function<std::ostream&()> err);

}  // namespace commandline
