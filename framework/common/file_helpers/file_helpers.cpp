/*
 * Reads whole files, creates directory chains, and replaces files by way of a temporary file and a
 * rename. Failures that are reported go through PathError, which turns errno into the message and
 * the kind callers test. WriteFileAtomic places its temporary file with DirName and BaseName, and
 * Fd closes descriptors on early returns. Calls share nothing but the file system itself.
 */
#include "framework/common/file_helpers/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace file_helpers {
namespace {

// The error text as the host prints it: "OP PATH: reason", the reason in lower case.
std::unexpected<veyra::Error> PathError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  veyra::ErrorKind kind = veyra::ErrorKind::IO;
  if (err == EACCES || err == EPERM) kind = veyra::ErrorKind::Permission;
  if (err == ENOENT) kind = veyra::ErrorKind::NotFound;
  return veyra::Fail(std::string(op) + " " + path + ": " + reason, kind);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Owns one descriptor; a negative value means none, so a failed open can be wrapped first and
// tested with get(). Copying is deleted because two owners would close the same number twice.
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

}  // namespace

std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

veyra::Result<> MkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  // Create the parent first, then this one.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.find_last_of('/');
  // The recursion ends at an existing directory, at a name without a slash, or right under the
  // root: for "/a/b" it makes "/a" first, whose slash is at 0.
  if (slash != std::string::npos && slash > 0) {
    std::string parent = trimmed.substr(0, slash);
    if (auto made = MkdirAll(parent, mode); !made) return made;
  }
  if (::mkdir(trimmed.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Saved at once, because the stat below may overwrite errno.
    int err = errno;
    // Lost a race with another creator, or "." / "..": fine when it is a directory now.
    if (::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return PathError("mkdir", path, err);
  }
  return {};
}

veyra::Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return PathError("open", path, errno);
  std::string data;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

veyra::Result<> WriteFileAtomic(const std::string& path, std::string_view data, unsigned new_mode,
                                bool owner_only) {
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Renaming onto a link would replace the link itself, so the resolved target is used from here
    // on. realpath allocates its result, hence the free.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  mode_t mode = static_cast<mode_t>(new_mode);
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    existed = true;
    // The mask drops the file type bits, and with owner_only those of group and others: 0644
    // becomes 0600.
    mode = st.st_mode & (owner_only ? 07700 : 07777);
    // A file we may not write stays as it is, as an in-place write would have left it.
    if (::access(target.c_str(), W_OK) != 0) return PathError("open", path, errno);
  } else if (errno != ENOENT) {
    return PathError("open", path, errno);
  }

  // rename cannot cross file systems, so the temporary file shares the target's directory.
  // mkostemp fills in the X characters in place and needs a writable, terminated buffer.
  std::string temp = DirName(target) + "/." + BaseName(target) + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return PathError("open", path, errno);
  temp.assign(name.data());

  // errno arrives as an argument, read before unlink can change it.
  auto fail = [&](std::string_view op, int err) {
    ::unlink(temp.c_str());
    return PathError(op, path, err);
  };
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Only possible for a privileged user; keep the owner the file had.
    (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
  }
  std::size_t done = 0;
  // write may take less than asked: with 10 bytes and 4 taken, the next round sends 6 from offset
  // 4.
  while (done < data.size()) {
    ssize_t wrote = ::write(fd.get(), data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return fail("write", errno);
  // release() leaves -1 in the Fd, so its destructor does not close the number again.
  if (::close(fd.release()) != 0) return fail("write", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  return {};
}

}  // namespace file_helpers
