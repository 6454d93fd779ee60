// A temporary home directory for configuration tests: a fresh directory, a fake environment
// whose home variables point at it, and small helpers to read, write and inspect files under it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/common/system/seams.h"
#include "framework/ondrela/configuration/config_helpers.h"
#include "tests/support/fakes/fake_environment.h"
#include "tests/support/temp_dir.h"

namespace testing_home {

class TempHome {
 public:
  TempHome() : scope_(env_) { SetHome(env_, path_); }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  /// Names `home` as the user's home the way each system reads it: HOME for POSIX systems, and
  /// HOMEDRIVE followed by HOMEPATH for Windows ("C:" and "/Users/x" for "C:/Users/x"; a path
  /// without a drive is HOMEPATH alone). Each system ignores the other's variables.
  static void SetHome(sys::Environment& env, const std::string& home) {
    env.Set("HOME", home);
    const bool drive = home.size() >= 2 && home[1] == ':';
    if (drive) env.Set("HOMEDRIVE", home.substr(0, 2));
    env.Set("HOMEPATH", drive ? home.substr(2) : home);
  }

  /// The home directory.
  const std::string& path() const { return path_; }
  /// A path below the home directory.
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }
  /// A path as the configuration code names it: cleaned by the host's rules, so written with
  /// backslashes on Windows.
  static std::string Named(const std::string& path) { return config_helpers::CleanPath(path); }
  /// The fake environment in force while this object lives.
  sys::FakeEnvironment& env() { return env_; }

  /// Writes a file (creating its directories).
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  /// The whole file, or "<missing>".
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  /// The permission bits of a path, or -1.
  static int Mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
  }

 private:
  testsupport::TempDir dir_{"veyra-home"};
  const std::string& path_ = dir_.path();
  sys::FakeEnvironment env_;
  sys::ScopedEnvironment scope_;
};

}  // namespace testing_home
