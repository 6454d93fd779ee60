// zorcloud: the least host that drives the veyra plugin.
#include <iostream>
#include <string>
#include <vector>

#include "host/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return host::Main(args, std::cout, std::cerr);
}
