/*
 * Starts programs as child processes and collects what they print, with small file helpers for the
 * tests beside them. Run and RunWithoutPrivileges both go through RunAs, which makes the pipes,
 * has Spawn fork and exec, feeds the input, drains both outputs until they end or the time limit
 * passes, and then reaps the child. EmulatorProcess uses the same Spawn but keeps its child
 * running until the destructor, once the constructor has read the address it prints.
 */
#include "tests/host/run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_data.h"

namespace hosttest {
namespace {

// The pointers lead into the strings of `texts`, so that vector must stay alive and unchanged
// until execve. The null ends the list, as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Follows the shell's convention: a program ended by SIGSEGV (11) gives 139, one that called
// exit(3) gives 3.
int Decode(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Forks and execs with the three standard streams on the given descriptors (-1: /dev/null),
// as kUnprivilegedID when `drop` is set and this process is the superuser's.
pid_t Spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int in,
            int out, int err, bool drop = false) {
  // The lists are built before the fork, because in the child of a threaded process the
  // allocator's lock could stay held by a thread that no longer exists.
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  if (!env.contains("PATH")) envText.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  // The sanitizers' settings of the test run (make check sets them) apply to the programs too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && !env.contains(name)) envText.push_back(std::string(name) + "=" + value);
  }
  auto args = Pointers(argv);
  auto envp = Pointers(envText);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  // dup2 leaves close-on-exec off on the copies, so these three survive execve while the O_CLOEXEC
  // pipe ends close.
  dup2(in >= 0 ? in : null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err >= 0 ? err : null, 2);
  // An ignored signal stays ignored across execve, and RunAs ignores SIGPIPE in this process.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
  // The groups go first, since after setuid the process may no longer change them. A failed drop
  // ends the child rather than running the program as the superuser.
  if (drop && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedID) != 0 ||
       setuid(kUnprivilegedID) != 0)) {
    _exit(126);
  }
  execve(args[0], args.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and buffered output inherited
  // from the parent.
  _exit(127);
}

// Run, by this process's user or by kUnprivilegedID.
Ran RunAs(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& input, std::chrono::milliseconds limit, bool drop) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    return {};
  }
  pid_t pid = Spawn(argv, env, inPipe[0], outPipe[1], errPipe[1], drop);
  close(inPipe[0]);
  // While this process held a write end, the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  // Inputs are small: they fit in the pipe, so writing first cannot block.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(inPipe[1], input.data(), input.size());
  close(inPipe[1]);

  Ran ran;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  int open = 2;
  bool timedOut = false;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left counts as none. A negative timeout must not reach poll, which
    // would then wait without limit.
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data sets revents too, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, and so does the closing loop below.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (timedOut && pid > 0) kill(pid, SIGKILL);
  int status = 0;
  // waitpid comes before the timedOut test, so a killed child is reaped as well, but its status
  // stays -1. Output read before the limit is kept.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && !timedOut) ran.status = Decode(status);
  return ran;
}

}  // namespace

Ran Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& input, std::chrono::milliseconds limit) {
  return RunAs(argv, env, input, limit, false);
}

Ran RunWithoutPrivileges(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& input,
                         std::chrono::milliseconds limit) {
  return RunAs(argv, env, input, limit, true);
}

std::string Built(const std::string& relative) {
  // The build tree these tests were compiled in, so the binaries match them whatever the
  // environment of the run holds.
  return std::string(VEYRA_BUILT_DIR) + "/" + relative;
}

// An empty file gives "", which tells it from a missing one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The umask can narrow `mode`, and an existing file is emptied but keeps its permissions.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type: a directory's 040700 becomes 0700.
  return static_cast<int>(st.st_mode & 07777);
}

EmulatorProcess::EmulatorProcess(const std::string& dir, const std::vector<std::string>& args)
    : caFile_(dir + "/ca.pem") {
  // --parent: a test process that dies (a sanitizer's finding, a kill) takes it along.
  std::vector<std::string> argv = {Built("emulator/veyra-emulator"),
                                   "--ca-file",
                                   caFile_,
                                   "--quiet",
                                   "--import-token-key",
                                   testsupport::ImportTokenKeyFile(),
                                   "--parent",
                                   std::to_string(::getpid())};
  argv.insert(argv.end(), args.begin(), args.end());
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return;
  pid_ = Spawn(argv, {}, -1, outPipe[1], -1);
  // With this copy closed, an emulator that exits before printing ends the read loop at once.
  close(outPipe[1]);
  // The first line it prints is its address, once it listens.
  std::string line;
  pollfd p{outPipe[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 15000) > 0 && read(outPipe[0], &c, 1) == 1 && c != '\n') line += c;
  close(outPipe[0]);
  // Other text leaves address_ empty, so ok() is false, but pid_ is set and the destructor still
  // stops the process.
  if (line.starts_with("https://127.0.0.1:")) address_ = line;
}

EmulatorProcess::~EmulatorProcess() {
  // kill would take -1 as every process it may signal, and 0 as this process's own group.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace hosttest
