// Linux paths as Windows programs under wine name them.
#pragma once

#include <algorithm>
#include <string>

namespace windows_test {

/// A Linux path on wine's drive Z: ("/tmp/x" is "Z:\tmp\x").
inline std::string OnZ(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

}  // namespace windows_test
