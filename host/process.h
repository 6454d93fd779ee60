// Starting a plugin as a separate process: always with an argument vector (never through a
// shell), either passing the standard streams through or capturing standard output.
#pragma once

#include <string>
#include <vector>

#include "framework/common/error.h"

namespace host {

/// What a finished process left behind.
struct Finished {
  int status = 0;      ///< exit status; 128 + N when signal N ended it
  std::string output;  ///< standard output, when it was captured
};

/// Runs `program` with `args` (argument 0 is the program path), sharing this process's
/// standard streams, and waits for it. While it runs, interrupt and quit signals from the
/// terminal are left to the child. `extraEnv` ("NAME=value") is added to the environment.
veyra::Result<Finished> RunPassingStreams(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::vector<std::string>& extraEnv = {});

/// Runs `program` with `args` and returns its standard output; its standard input and error
/// are this process's.
veyra::Result<Finished> RunCapturingOutput(const std::string& program,
                                           const std::vector<std::string>& args);

}  // namespace host
