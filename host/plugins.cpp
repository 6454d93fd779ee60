#include "host/plugins.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/common/gojson/gojson.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/configuration/config_helpers.h"
#include "host/process.h"

namespace host {
namespace {

// Reads errno, so it must be called before another library call can change it.
std::string Errno(std::string_view what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

bool ValidName(std::string_view name) {
  // "." and ".." pass the character test below but name directories, so they are refused here. A
  // slash fails the character test, which keeps the name a single path component.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Creates `dir` and its missing ancestors with mode 0700; existing directories stay as they are.
veyra::Result<> MakeDirectories(const std::string& dir) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory is accepted as one.
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return veyra::Fail(fmt::format("{} is not a directory", dir));
  }
  std::string parent = std::filesystem::path(dir).parent_path().string();
  // Ends the recursion: a relative path such as "a/b" goes to "a" and then to an empty parent, and
  // the root is its own parent.
  if (!parent.empty() && parent != dir) {
    if (auto made = MakeDirectories(parent); !made) return made;
  }
  // Another process may create the directory between the stat and this call; EEXIST then counts as
  // success.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return veyra::Fail(Errno("cannot create", dir));
  return {};
}

// Copies `from` into the open file `to`.
veyra::Result<> CopyInto(int from, int to, const std::string& source, const std::string& target) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return veyra::Fail(Errno("cannot read", source));
    }
    // write may take fewer bytes than asked, so the loop resumes at the offset reached. With 65536
    // bytes read and 40000 written, the next call offers the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return veyra::Fail(Errno("cannot write", target));
      }
      done += w;
    }
  }
}

// Closes a descriptor when the scope ends.
struct Fd {
  // A value of -1 means there is nothing to close. InstallPlugin sets it after closing by hand,
  // since the same number could belong to another file by the time the destructor runs.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// Only builds the path, without looking whether the file exists, so it serves as the target of an
// installation too.
veyra::Result<std::string> PluginBinary(std::string_view name) {
  if (!ValidName(name)) return veyra::Fail(fmt::format("'{}' is not a plugin name", name));
  return config_helpers::JoinPath({config_helpers::PluginDir(name), name});
}

// The source is opened and checked before any directory is made, so a wrong path leaves nothing
// behind. From the temporary file on, each failure removes that file, and an already installed
// binary stays in place until the final rename.
veyra::Result<std::string> InstallPlugin(const std::string& source, std::string_view name) {
  auto target = PluginBinary(name);
  if (!target) return target;

  Fd in{open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return veyra::Fail(Errno("cannot open", source));
  struct stat st {};
  if (fstat(in.fd, &st) != 0) return veyra::Fail(Errno("cannot read", source));
  if (!S_ISREG(st.st_mode)) return veyra::Fail(fmt::format("{} is not a file", source));

  std::string dir = std::filesystem::path(*target).parent_path().string();
  if (auto made = MakeDirectories(dir); !made) return std::unexpected(made.error());

  // Placed beside the target because rename cannot cross file systems. mkostemp overwrites the X
  // characters in place, so afterwards this string holds the real file name.
  std::string aside = *target + ".XXXXXX";
  Fd out{mkostemp(aside.data(), O_CLOEXEC)};
  if (out.fd < 0) return veyra::Fail(Errno("cannot create a file in", dir));
  // The message is built as the argument, before unlink runs, so it still carries the errno of the
  // step that failed.
  auto fail = [&aside](veyra::Error error) -> veyra::Result<std::string> {
    unlink(aside.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto copied = CopyInto(in.fd, out.fd, source, aside); !copied) return fail(copied.error());
  // mkostemp creates the file with mode 0600; fchmod is not subject to the umask, so the result is
  // exactly 0755.
  if (fchmod(out.fd, 0755) != 0) return fail({Errno("cannot set the mode of", aside), {}});
  // The contents must be on disk before the rename, or a crash could leave the installed name
  // pointing at an incomplete file.
  if (fsync(out.fd) != 0) return fail({Errno("cannot write", aside), {}});
  // Closed by hand because a late write error can show up here, and the destructor would drop it.
  if (close(out.fd) != 0) {
    out.fd = -1;
    return fail({Errno("cannot write", aside), {}});
  }
  out.fd = -1;
  // Replaces an older binary in one step; a plugin that is still running keeps the old file.
  if (rename(aside.c_str(), target->c_str()) != 0)
    return fail({Errno("cannot install", *target), {}});
  return target;
}

namespace {

veyra::Result<std::string> InstalledBinary(std::string_view name) {
  auto binary = PluginBinary(name);
  if (!binary) return binary;
  // A missing file and one without execute permission give the same message.
  if (access(binary->c_str(), X_OK) != 0) {
    return veyra::Fail(fmt::format(
        "the plugin {} is not installed; install it with 'zorcloud plugin install PATH'", name));
  }
  return binary;
}

}  // namespace

veyra::Result<std::string> PluginMetadata(std::string_view name) {
  auto binary = InstalledBinary(name);
  if (!binary) return binary;
  auto finished = RunCapturingOutput(*binary, {*binary, "SendMetadata"});
  if (!finished) return std::unexpected(finished.error());
  if (finished->status != 0) {
    return veyra::Fail(fmt::format("the plugin {} ended with status {} when asked for its metadata",
                                   name, finished->status));
  }
  // The parsed value serves only as a check. The caller gets the plugin's bytes as they came, with
  // key order and spacing untouched.
  auto parsed = gojson::Parse(finished->output);
  if (!parsed || !parsed->is_object()) {
    return veyra::Fail(fmt::format("the plugin {} sent no metadata object", name));
  }
  return finished->output;
}

veyra::Result<int> RunPlugin(std::string_view name, const std::vector<std::string>& words) {
  auto binary = InstalledBinary(name);
  if (!binary) return std::unexpected(binary.error());
  // The binary's path becomes argv[0], so "zorcloud vy list" starts the plugin with the path, "vy"
  // and "list".
  std::vector<std::string> args{*binary};
  args.insert(args.end(), words.begin(), words.end());
  // The plugin names the host in its hints ("Use 'zorcloud login' to log in.").
  const bool named = !sys::Getenv("ZORCLOUD_CLI").empty() || !sys::Getenv("ONDRELA_CLI").empty();
  // With no extra entry the plugin inherits the environment unchanged. Otherwise a ZORCLOUD_CLI
  // that is set but empty is replaced rather than listed twice.
  const std::vector<std::string> extra =
      named ? std::vector<std::string>{} : std::vector<std::string>{"ZORCLOUD_CLI=zorcloud"};
  auto finished = RunPassingStreams(*binary, args, extra);
  if (!finished) return std::unexpected(finished.error());
  // A nonzero status is a result here, not an error, so it becomes the host's exit status without
  // a message from the host.
  return finished->status;
}

}  // namespace host
