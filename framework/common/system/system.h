// The process's outside world behind replaceable seams: environment variables, the clock,
// the random source, waiting and standard input. Production code reads them through these
// functions; in-process tests swap them for fakes.
//
// Below them, the operating system's calls that the rest of the code needs (files, the session
// lock, sockets' readiness, times, terminals, the account's home, the process's start), each
// given once for POSIX systems (posix.cpp) and once for Windows (windows.cpp). No other source
// calls the operating system or asks which one it runs on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <initializer_list>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// Environment variables of the process (or a fake of them).
class Environment {
 public:
  virtual ~Environment() = default;
  /// The value, or nothing when the variable is not set.
  virtual std::optional<std::string> Lookup(const std::string& name) const = 0;
  /// Sets a variable; false when the platform refuses.
  virtual bool Set(const std::string& name, const std::string& value) = 0;
  /// Removes a variable; false when the platform refuses.
  virtual bool Unset(const std::string& name) = 0;
};

/// An in-memory environment for tests. Safe to read from several threads (a connection opened
/// ahead reads the trust-store variables on a thread of its own) while a test changes it.
class FakeEnvironment : public Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}
  std::optional<std::string> Lookup(const std::string& name) const override;
  bool Set(const std::string& name, const std::string& value) override;
  bool Unset(const std::string& name) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> vars_;
};

/// The environment in use: the real process environment unless a test replaced it.
Environment& env();
/// Replaces the environment in use (nullptr restores the real one). The caller keeps ownership.
void SetEnvironment(Environment* replacement);
/// The value of a variable, empty text when unset.
std::string Getenv(const std::string& name);

/// The user's home directory. On POSIX systems: HOME when it is set and not empty, else the home
/// field of the user's line in /etc/passwd, read as a file (the C library's name service is never
/// asked), else empty text. On Windows: the Windows rule (WindowsHomeRule) over HOMEDRIVE,
/// HOMEPATH and USERPROFILE.
std::string HomeDirectory();
/// Whether paths follow Windows' rules (a backslash separates, "/" is read as one too, a drive or
/// UNC volume name stands in front) rather than POSIX's ("/" only).
bool WindowsPaths();
/// The home field of the line for `uid` in the text of a passwd file (name:password:uid:gid:
/// comment:home:shell); empty text when no line has that uid.
std::string HomeInPasswd(std::string_view passwd, unsigned long uid);

/// The current wall-clock time.
std::chrono::system_clock::time_point Now();
/// Replaces the clock (an empty function restores the real one).
void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

/// Fills `size` bytes at `out` from a cryptographic random source; false on failure.
bool RandomBytes(unsigned char* out, std::size_t size);
/// Replaces the random source (an empty function restores the real one).
void SetRandom(std::function<bool(unsigned char*, std::size_t)> source);

/// Waits for `duration`, ending early when `stop` (if given) turns true; false when it ended
/// early.
bool Sleep(std::chrono::nanoseconds duration, const std::atomic<bool>* stop = nullptr);
/// Replaces the wait (an empty function restores the real one).
void SetSleep(std::function<bool(std::chrono::nanoseconds, const std::atomic<bool>*)> sleep);

/// Standard input (or what a test put in its place).
std::istream& In();
/// Replaces standard input (nullptr restores std::cin). The caller keeps ownership.
void SetIn(std::istream* replacement);

/// The standard streams.
enum class Stream { kIn = 0, kOut = 1, kErr = 2 };

/// Whether the stream is an interactive terminal: a terminal device on POSIX systems, a console
/// on Windows (where a redirect to NUL is none).
bool IsTerminal(Stream stream);
/// Whether the stream is a console that shows colours only through attribute changes, not
/// escape sequences (the Windows console); POSIX terminals read the sequences themselves.
bool IsAttributeConsole(Stream stream);
/// The attributes of the console behind the stream (Windows' bits; 0 where there is none).
std::uint16_t ConsoleAttributes(Stream stream);
/// Changes the attributes of what is written to the console from now on; false when refused.
bool SetConsoleAttributes(Stream stream, std::uint16_t attributes);
/// Writes UTF-8 text to the console as what it says, whatever the console's code page; false
/// when refused.
bool WriteConsoleText(Stream stream, std::string_view utf8);
/// The console's output code page; 0 where there is no console or no code page (POSIX).
unsigned int ConsoleOutputCodePage();

/// The certificates (DER) of the operating system's own trust stores, where it keeps them apart
/// from files (Windows: the ROOT and CA stores); nothing where trust lives in files (POSIX).
std::optional<std::vector<std::string>> SystemStoreCertificates();

/// Keeps the process's memory, which holds tokens and key material, out of core files: the
/// core size limit becomes 0 and the process is marked not dumpable (which also keeps other
/// processes of the same user from reading its memory through ptrace or /proc). False when the
/// system refused either. Windows writes no core files; there the crash dialog of Windows Error
/// Reporting is turned off.
bool DisableCoreDumps();

/// The process's arguments after the program's name, as UTF-8 (on Windows, from the wide
/// command line), with standard input, output and error made to pass bytes unchanged (Windows'
/// C library would otherwise turn "\n" into "\r\n" and stop reading at Ctrl-Z). Called first.
std::vector<std::string> StartProcess(int argc, char** argv);

// Files. A failed call gives the errno value that names its reason (ENOENT, EACCES, ENOTDIR,
// ...) on every system, so that callers word it one way.
using Errno = int;

/// What a path names, symbolic links followed.
struct FileStatus {
  bool directory = false;
  bool regular = false;
  std::uint64_t size = 0;
  /// Differs when the file was replaced or changed since (a text made of the system's file
  /// identity, size and time of change).
  std::string identity;
  /// POSIX: whether the effective user owns it, and whether its group or others may write to
  /// it. Left so on Windows.
  bool owned_by_user = true;
  bool others_may_write = false;
};
std::expected<FileStatus, Errno> Stat(const std::string& path);

/// Creates one directory, only its owner let in (`mode`'s permission bits on POSIX).
std::expected<void, Errno> MakeDirectory(const std::string& path, unsigned mode);

/// A file open for reading (in binary: the bytes as they are); closed when destroyed.
class ReadableFile {
 public:
  static std::expected<ReadableFile, Errno> Open(const std::string& path);
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();
  /// Up to `size` bytes into `out`; 0 at the end of the file.
  std::expected<std::size_t, Errno> Read(char* out, std::size_t size);
  /// The size of a regular file; nothing for other kinds.
  std::optional<std::uint64_t> RegularSize() const;

 private:
  explicit ReadableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Names are chosen apart from the Windows API's, whose headers make some of them macros
// (ReplaceFile becomes ReplaceFileA).

/// The step of a replacement that failed ("open", "chmod", "write", "rename") and why.
struct ReplaceError {
  std::string_view step;
  Errno reason = 0;
};
/// Replaces the contents of `path` with `data` without ever leaving a half-written file: the
/// bytes go to a temporary file in the same directory, written through to the disk, which then
/// takes the path's place in one step. An existing file keeps its permission bits (less those
/// of group and others when `owner_only`) and owner; a new one gets `new_mode`. A symbolic link
/// is followed, so the link stays and its target is replaced. A file the user may not write is
/// left as it is ("open", EACCES).
std::expected<void, ReplaceError> ReplaceContents(const std::string& path, std::string_view data,
                                                  unsigned new_mode, bool owner_only);

/// An exclusive lock on a lock file, across processes; released when destroyed (and by the
/// system when the process ends).
class LockFile {
 public:
  /// Opens `path`, creating it owner-only when missing. A lock file made by the superuser in
  /// another user's directory `owner_dir` is given to that directory's owner (POSIX); an existing
  /// one is used as it is, never given.
  static std::expected<LockFile, Errno> Open(const std::string& path, const std::string& owner_dir);
  LockFile() = default;
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();
  bool open() const { return handle_ != -1; }
  /// Takes the lock without waiting: true when taken, false when another holds it.
  std::expected<bool, Errno> TryLock();

 private:
  explicit LockFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

/// The C library's text for an errno value ("No such file or directory").
std::string ErrorText(Errno err);

// Network and time.

/// The IPv4 and IPv6 addresses of `host` for a stream connection to numeric `port` from the
/// system's resolver, each given to `found` as the system's socket address (bytes and length),
/// in the resolver's order. Nothing is given when the name cannot be resolved. Blocks until the
/// resolver answers. Windows only: on POSIX systems the HTTP client looks names up with c-ares,
/// which keeps the C library's name service out of the plugin.
void ResolveHost(const std::string& host, const std::string& port,
                 const std::function<void(const void* address, std::size_t size)>& found);

/// Whether the server has closed (or reset) its side of the connected socket `socket` (its
/// native handle); data waiting to be read is not a close.
bool PeerClosed(std::intptr_t socket);
/// Whether the connected socket `socket` has nothing to be read and its peer has neither closed
/// nor reset it.
bool SocketQuiet(std::intptr_t socket);

/// `text` read as a UTC time by the strptime-style `form` (the C locale's names), the whole text
/// matched; nothing otherwise.
std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form);

/// The local time zone in effect at `when`: its offset east of UTC in seconds and its
/// abbreviation (empty when the system gives none).
struct LocalZone {
  std::int32_t offset = 0;
  std::string name;
};
std::optional<LocalZone> LocalZoneAt(std::time_t when);

/// Makes this process end (by SIGTERM) when its parent, the process `parent` that started it,
/// ends, so that a server a test started does not outlive the test. False when the system
/// cannot, or when `parent` has already ended (the process has another parent by now).
bool EndWithParent(long parent);

/// The Windows rule for the user's home directory: HOMEDRIVE followed directly by HOMEPATH (no
/// separator between them; only one of the two set gives that one alone, unchanged); when that is
/// empty, USERPROFILE, which may be empty too.
std::string WindowsHomeRule(std::string_view homedrive, std::string_view homepath,
                            std::string_view userprofile);

/// Restores an environment seam when a test scope ends.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(Environment& replacement) { SetEnvironment(&replacement); }
  ~ScopedEnvironment() { SetEnvironment(nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

}  // namespace sys
