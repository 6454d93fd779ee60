// The seam's operating-system side on POSIX systems (Linux; the calls are those macOS has too,
// except where a comment says otherwise).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "framework/common/system/platform.h"

namespace sys {
namespace {

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> Lookup(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  bool Set(const std::string& name, const std::string& value) override {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
  }
  bool Unset(const std::string& name) override { return ::unsetenv(name.c_str()) == 0; }
};

// A descriptor closed when its owner goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Environment& ProcessEnvironment() {
  static PosixEnvironment environment;
  return environment;
}

std::string SystemHomeDirectory() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  // The file itself, not getpwuid: a program that carries its own C library must not load the
  // system's name-service modules, and a user that only a network directory knows has no home
  // here either way.
  std::ifstream in("/etc/passwd", std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return HomeInPasswd(text, ::getuid());
}

bool SystemRandomBytes(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool DisableCoreDumps() {
  const rlimit none{0, 0};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  // Linux only; macOS has no such mark (its ptrace protection is PT_DENY_ATTACH).
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

std::vector<std::string> StartProcess(int argc, char** argv) {
  // The arguments are bytes already, and standard streams pass them unchanged.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool WindowsPaths() { return false; }

std::string ErrorText(Errno err) { return std::strerror(err); }

std::expected<FileStatus, Errno> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  FileStatus status;
  status.directory = S_ISDIR(st.st_mode);
  status.regular = S_ISREG(st.st_mode);
  status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // macOS names the time of change st_ctimespec.
  status.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                    std::to_string(st.st_size) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
                    std::to_string(st.st_ctim.tv_nsec);
  status.owned_by_user = st.st_uid == ::geteuid();
  status.others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return status;
}

std::expected<void, Errno> MakeDirectory(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<ReadableFile, Errno> ReadableFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return ReadableFile(fd);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<std::size_t, Errno> ReadableFile::Read(char* out, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), out, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::optional<std::uint64_t> ReadableFile::RegularSize() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, ReplaceError> ReplaceContents(const std::string& path, std::string_view data,
                                                  unsigned new_mode, bool owner_only) {
  auto failed = [](std::string_view step, int err) {
    return std::unexpected(ReplaceError{step, err});
  };
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  mode_t mode = static_cast<mode_t>(new_mode);
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    existed = true;
    mode = st.st_mode & (owner_only ? 07700 : 07777);
    // A file we may not write stays as it is, as an in-place write would have left it.
    if (::access(target.c_str(), W_OK) != 0) return failed("open", errno);
  } else if (errno != ENOENT) {
    return failed("open", errno);
  }

  std::string temp = DirName(target) + "/." + BaseName(target) + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return failed("open", errno);
  temp.assign(name.data());

  auto fail = [&](std::string_view step, int err) {
    ::unlink(temp.c_str());
    return failed(step, err);
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Only possible for a privileged user; keep the owner the file had.
    (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
  }
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t wrote = ::write(fd.get(), data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd.get()) != 0) return fail("write", errno);
  if (::close(fd.release()) != 0) return fail("write", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  return {};
}

std::expected<LockFile, Errno> LockFile::Open(const std::string& path,
                                              const std::string& owner_dir) {
  // Created here (O_EXCL), or an existing name opened as it is: only a file this process made is
  // known to be no other file's second name.
  bool created = false;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 3; ++tries) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno != ENOENT) break;  // ENOENT: removed in between; create it again
  }
  if (fd < 0) return std::unexpected(errno);
  LockFile lock(fd);
  // Run by root in another user's configuration directory, a lock file root made here is given
  // to that user, as the configuration file keeps its owner: a lock file only root can open would
  // make every later refresh of that user fail. An existing file is used as it is and never
  // given: between the open and any check of it the user can swap names (a hard link to a file
  // of root's, renamed over by another), so what was opened is not known to be a lock file.
  struct stat dir {
  }, file{};
  if (created && ::geteuid() == 0 && ::stat(owner_dir.c_str(), &dir) == 0 &&
      ::fstat(fd, &file) == 0 && (file.st_uid != dir.st_uid || file.st_gid != dir.st_gid)) {
    (void)!::fchown(fd, dir.st_uid, dir.st_gid);
  }
  return lock;
}

LockFile::LockFile(LockFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // the only descriptor: the lock goes
}

std::expected<bool, Errno> LockFile::TryLock() {
  for (;;) {
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return std::unexpected(errno);
  }
}

bool PeerClosed(std::intptr_t socket) {
  // POLLRDHUP is Linux's; elsewhere a close shows as POLLHUP only once both sides are shut.
  pollfd p{static_cast<int>(socket), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool SocketQuiet(std::intptr_t socket) {
  pollfd p{static_cast<int>(socket), POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0;
}

std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form) {
  std::tm parts{};
  const char* end = ::strptime(text.c_str(), form, &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::time_t at = ::timegm(&parts);
  if (at == static_cast<std::time_t>(-1)) return std::nullopt;
  return at;
}

std::optional<LocalZone> LocalZoneAt(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return std::nullopt;
  return LocalZone{static_cast<std::int32_t>(local.tm_gmtoff),
                   local.tm_zone != nullptr ? local.tm_zone : ""};
}

bool EndWithParent(long parent) {
  // Linux only (macOS has no parent-death signal; it would watch the parent with kqueue).
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return false;
  // Asked after the signal is set: a parent that ended before that left this process to
  // another one.
  return static_cast<long>(::getppid()) == parent;
}
bool IsTerminal(Stream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

// Terminals here read colour sequences themselves: there is no attribute console.
bool IsAttributeConsole(Stream) { return false; }
std::uint16_t ConsoleAttributes(Stream) { return 0; }
bool SetConsoleAttributes(Stream, std::uint16_t) { return false; }
bool WriteConsoleText(Stream, std::string_view) { return false; }
unsigned int ConsoleOutputCodePage() { return 0; }

std::istream& StandardIn() { return std::cin; }

std::optional<std::vector<std::string>> SystemStoreCertificates() { return std::nullopt; }

}  // namespace sys
