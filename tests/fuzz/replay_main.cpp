// The plain driver of the ordinary suite: every fuzz target is linked into this one program and
// registers itself by name; `fuzz_replay NAME PATH...` runs target NAME once over every file
// named (and every file inside a named directory), with the ordinary compiler. A crashing input
// fails the test; a missing corpus or an unknown target does too.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz.h"

namespace {

std::map<std::string, FuzzTarget>& FuzzTargets() {
  static std::map<std::string, FuzzTarget> targets;
  return targets;
}

bool ReplayFile(FuzzTarget target, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

bool RegisterFuzzTarget(const char* name, FuzzTarget target) {
  FuzzTargets().emplace(name, target);
  return true;
}

int main(int argc, char** argv) {
  const auto found = argc > 1 ? FuzzTargets().find(argv[1]) : FuzzTargets().end();
  if (found == FuzzTargets().end()) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...; targets:");
    for (const auto& [name, target] : FuzzTargets()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 1;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    if (!ReplayFile(found->second, path)) return 1;
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
