/*
 * Starts a child program with posix_spawn, waits for it and reports how it ended, with its
 * standard output either shared with the host or collected through a pipe. Both ways use the same
 * setup object, environment builder, start and wait steps. The setup must outlive the start, and
 * each child that was started is waited for so that it does not remain a zombie.
 */
#include "host/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace host {
namespace {

// Owns the spawn attributes and file actions for the life of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // The child starts with default dispositions and an empty mask, whatever the host ignores
    // or blocks while it waits.
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Without this reset the child would inherit the
    // SIG_IGN that RunPassingStreams sets for SIGINT and SIGQUIT, and ^C would not end a plugin
    // that has no handler of its own.
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    // The signal set and mask stored above take effect only when these flags are set.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  // A copy would destroy the same attributes and actions a second time.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// The pointers refer into the strings of `texts`, which must stay alive and unchanged while the
// array is in use. The closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// This process's environment with `extra` entries replacing variables of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::set<std::string> replaced;
  // Only the part before the first '=' is compared: "ZORCLOUD_CLI=zorcloud" removes an inherited
  // "ZORCLOUD_CLI=" but leaves "ZORCLOUD_CLI_X=1" alone.
  for (const auto& entry : extra) replaced.insert(entry.substr(0, entry.find('=')));
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    if (!replaced.contains(entry.substr(0, entry.find('=')))) out.push_back(std::move(entry));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// Takes its lists by value because argv and envp need writable characters; the copies live until
// posix_spawn has returned.
veyra::Result<pid_t> Start(const std::string& program, std::vector<std::string> args,
                           std::vector<std::string> env, SpawnSetup& setup) {
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  pid_t pid = 0;
  // The program is used as a path, with no search in PATH. The error number is the return value,
  // not errno, which is why the message below is built from rc.
  int rc =
      posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
  if (rc != 0) return veyra::Fail(fmt::format("cannot start {}: {}", program, std::strerror(rc)));
  return pid;
}

veyra::Result<int> Wait(pid_t pid, const std::string& program) {
  int status = 0;
  // A signal handled by the host can interrupt the wait while the child still runs, so EINTR means
  // waiting again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return veyra::Fail(fmt::format("waiting for {}: {}", program, std::strerror(errno)));
  }
  // Follows the shell's convention for a child ended by a signal: SIGINT is 2, so the status is
  // 130. A normal exit gives the child's own status, 0 to 255.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Ignores a signal for the life of the object, restoring the previous disposition after.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int sig) : sig_(sig) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(sig_, &ignore, &previous_);
  }
  // Restores what was in force before, which need not be the default disposition.
  ~IgnoredSignal() { sigaction(sig_, &previous_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int sig_;
  struct sigaction previous_ {};
};

}  // namespace

veyra::Result<Finished> RunPassingStreams(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::vector<std::string>& extraEnv) {
  SpawnSetup setup;
  // The terminal sends ^C and ^\ to the whole foreground group: the plugin decides what they
  // mean, and the host reports the status it ends with.
  IgnoredSignal interrupt(SIGINT);
  // Both signals are ignored before the child starts, so a ^C right after the start cannot end the
  // host and leave the plugin without a parent waiting for it.
  IgnoredSignal quit(SIGQUIT);
  auto pid = Start(program, args, Environment(extraEnv), setup);
  if (!pid) return std::unexpected(pid.error());
  auto status = Wait(*pid, program);
  if (!status) return std::unexpected(status.error());
  return Finished{*status, {}};
}

veyra::Result<Finished> RunCapturingOutput(const std::string& program,
                                           const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the child, which gets only the copy made
  // on its standard output.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return veyra::Fail(fmt::format("cannot make a pipe: {}", std::strerror(errno)));
  }
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(setup.actions(), fds[1], STDOUT_FILENO);
  auto pid = Start(program, args, Environment({}), setup);
  // The host must give up its write end before reading: while it stayed open, read would never
  // report the end of the output. It is closed before the check so that a failed start releases it
  // too.
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::unexpected(pid.error());
  }
  Finished finished;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      finished.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  // Waits only after the output is drained. A child that writes more than the pipe holds would
  // block, and waiting for it first would never end.
  auto status = Wait(*pid, program);
  if (!status) return std::unexpected(status.error());
  finished.status = *status;
  return finished;
}

}  // namespace host
