// zorcloud: the least host that drives the veyra plugin.
#include <iostream>
#include <string>
#include <vector>

#include "framework/common/system/process.h"
#include "host/cli.h"

int main(int argc, char** argv) {
#ifndef VEYRA_KEEP_CORE_DUMPS
  // The host reads API keys and tokens: they stay out of core files, as the plugin's do.
  sys::DisableCoreDumps();
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return host::Main(args, std::cout, std::cerr);
}
