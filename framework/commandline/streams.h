// Where commands write when no stream was set on them or their parents: help to the output
// stream, usage and the parser's error lines to the error stream. Standard output and
// standard error until start-up points them elsewhere (for example at the terminal layer's
// streams), so the choice lives in one place.
#pragma once

#include <functional>
#include <ostream>

namespace commandline {

/// The stream help goes to by default.
std::ostream& DefaultOut();
/// The stream usage and error lines go to by default.
std::ostream& DefaultErr();
/// Replaces the default streams; an empty function restores std::cout or std::cerr.
void SetDefaultStreams(std::function<std::ostream&()> out, std::function<std::ostream&()> err);

}  // namespace commandline
