// Running the built programs (zorcloud, veyra, veyra-emulator) as separate processes from a
// test: a private environment, text on standard input, both output streams captured, and a
// time limit after which the process is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace hosttest {

/// How a process ended and what it wrote.
struct Ran {
  int status = -1;  ///< exit status; 128 + N after signal N; -1 when it could not run or timed out
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] is the program path) with exactly `env` (PATH is added when absent),
/// feeding `input` on standard input.
Ran Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& input = "", std::chrono::milliseconds limit = std::chrono::seconds(60));

/// As Run, but when the test runs as the superuser (for whom permission bits do not bind) the
/// process first drops to the unprivileged user and group 65534; the files it needs must then
/// be reachable by that user. Anyone else runs it as themselves.
Ran RunWithoutPrivileges(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& input = "",
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

/// The user a superuser's test drops to.
inline constexpr unsigned kUnprivilegedID = 65534;

/// A built program: the build directory joined with `relative`.
std::string Built(const std::string& relative);

/// A fresh private directory, removed with its contents at the end of the test.
using TempDir = testsupport::TempDir;

/// The whole file, or "<missing>".
std::string ReadFile(const std::string& path);
/// Writes a file whole, creating its directories; `mode` applies to a new file.
void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0600);
/// The permission bits of a path, or -1.
int Mode(const std::string& path);

/// A veyra-emulator process on a free port of 127.0.0.1, its CA certificate in `dir`, stopped
/// (SIGTERM) when the object goes, and ending by itself when the process that started it ends.
class EmulatorProcess {
 public:
  /// Starts it with "--ca-file DIR/ca.pem --quiet", "--parent" and this process's ID, and
  /// `args`; check ok() afterwards.
  EmulatorProcess(const std::string& dir, const std::vector<std::string>& args);
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  bool ok() const { return !address_.empty(); }
  /// "https://127.0.0.1:PORT".
  const std::string& address() const { return address_; }
  /// The CA file to trust.
  const std::string& caFile() const { return caFile_; }
  /// Its process ID.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string caFile_;
};

}  // namespace hosttest
