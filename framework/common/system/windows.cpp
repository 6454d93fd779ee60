// The seam's operating-system side on Windows. Text crosses this file as UTF-8: every call that
// takes or gives a name, a path or a value is the wide (UTF-16) form, converted here, so nothing
// depends on the ANSI code page. Errors are turned into the errno values the rest of the code
// words (ENOENT, EACCES, ...), with the C library's texts for them.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/common/system/platform.h"
#include "framework/common/system/windows_internal.h"
#include "framework/common/text/text.h"

namespace sys {
namespace windows {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
  }
  return wide;
}

// UTF-16 as UTF-8. A surrogate without its pair (which a command line or a variable may hold)
// becomes the three bytes that would encode it, which are not UTF-8: a check for UTF-8 text
// refuses it, as it refuses such bytes on POSIX systems, instead of seeing a replacement
// character.
std::string Narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // The three bytes of the lone surrogate, which AppendRune would replace.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text::AppendRune(out, c);
    }
  }
  return out;
}

}  // namespace windows

using windows::Narrow;
using windows::Wide;

namespace {

// The errno value that words a Windows error the way the POSIX side words its own.
Errno FromWindows(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

Errno LastError() { return FromWindows(::GetLastError()); }

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A handle closed when its owner goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// Both separators are Windows'.
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string DirName(const std::string& path) {
  auto slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A ReadableFile that names a directory: opening one succeeds and reading it fails, as read()
// does on POSIX systems, so both word the error alike.
constexpr std::intptr_t kDirectoryMark = -2;

class WindowsEnvironment : public Environment {
 public:
  std::optional<std::string> Lookup(const std::string& name) const override {
    const std::wstring wide = Wide(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(size, L'\0');
    size = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(size);
    return Narrow(value);
  }
  bool Set(const std::string& name, const std::string& value) override {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    const std::wstring wide = Wide(name);
    // The C library keeps a copy of its own, which OpenSSL reads: both are changed (the C
    // library's cannot hold an empty value, so an empty one removes the variable there).
    (void)::_wputenv_s(wide.c_str(), Wide(value).c_str());
    return ::SetEnvironmentVariableW(wide.c_str(), Wide(value).c_str()) != 0;
  }
  bool Unset(const std::string& name) override {
    const std::wstring wide = Wide(name);
    (void)::_wputenv_s(wide.c_str(), L"");
    return ::SetEnvironmentVariableW(wide.c_str(), nullptr) != 0 ||
           ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  }
};

// Winsock is started once, before the first call that needs it (Boost.Asio starts it too, for
// its own objects).
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

Environment& ProcessEnvironment() {
  static WindowsEnvironment environment;
  return environment;
}

bool SystemRandomBytes(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return false;
    }
    out += chunk;
    size -= chunk;
  }
  return true;
}

bool DisableCoreDumps() {
  // Windows writes no core files; what stands for them is Windows Error Reporting, which may keep
  // a dump of a crashed process. A crash ends the process before it can, with no dialog.
  windows::KeepCrashesOutOfReports();
  return true;
}

std::vector<std::string> StartProcess(int argc, char** argv) {
  // A DLL loaded while the program runs (Winsock's providers, ...) comes from System32 alone,
  // as the image's load configuration asks for the DLLs it imports.
  (void)::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The bytes written are the bytes that arrive: no "\n" becomes "\r\n", and reading standard
  // input stops at its end, not at a Ctrl-Z.
  (void)::_setmode(::_fileno(stdin), _O_BINARY);
  (void)::_setmode(::_fileno(stdout), _O_BINARY);
  (void)::_setmode(::_fileno(stderr), _O_BINARY);
  // argv is in the ANSI code page, which cannot hold every character; the wide command line can.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string SystemHomeDirectory() {
  return WindowsHomeRule(Getenv("HOMEDRIVE"), Getenv("HOMEPATH"), Getenv("USERPROFILE"));
}

bool WindowsPaths() { return true; }

std::string ErrorText(Errno err) { return std::strerror(err); }

std::expected<FileStatus, Errno> Stat(const std::string& path) {
  // No access asked for: the file's information only, which also opens a directory.
  Handle file(::CreateFileW(Wide(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(LastError());
  FileStatus status;
  status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.directory && ::GetFileType(file.get()) == FILE_TYPE_DISK;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const std::uint64_t written =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  status.identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index) + ":" +
                    std::to_string(status.size) + ":" + std::to_string(written);
  return status;
}

std::expected<void, Errno> MakeDirectory(const std::string& path, unsigned) {
  // What 0700 gives on POSIX systems: only the user and the system let in, nothing inherited.
  windows::OwnerOnly owner_only;
  if (!::CreateDirectoryW(Wide(path).c_str(), owner_only.Attributes())) {
    return std::unexpected(LastError());
  }
  return {};
}

std::expected<ReadableFile, Errno> ReadableFile::Open(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ReadableFile(kDirectoryMark);
  }
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  return ReadableFile(FromHandle(file));
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::CloseHandle(AsHandle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (handle_ >= 0) ::CloseHandle(AsHandle(handle_));
}

std::expected<std::size_t, Errno> ReadableFile::Read(char* out, std::size_t size) {
  if (handle_ == kDirectoryMark) return std::unexpected(EISDIR);
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(AsHandle(handle_), out, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe has gone
    return std::unexpected(LastError());
  }
  return got;
}

std::optional<std::uint64_t> ReadableFile::RegularSize() const {
  if (handle_ < 0 || ::GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(AsHandle(handle_), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, Errno> RemoveFile(const std::string& path) {
  if (!::DeleteFileW(Wide(path).c_str())) return std::unexpected(LastError());
  return {};
}

std::expected<void, ReplaceError> ReplaceContents(const std::string& path, std::string_view data,
                                                  unsigned, bool owner_only) {
  auto failed = [](std::string_view step, Errno err) {
    return std::unexpected(ReplaceError{step, err});
  };
  const std::wstring target = Wide(path);
  // A file we may not write stays as it is, as an in-place write would have left it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failed("open", EACCES);
    Handle existing(::CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing.get() == INVALID_HANDLE_VALUE) return failed("open", LastError());
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    return failed("open", FromWindows(error));
  } else if (error == ERROR_PATH_NOT_FOUND) {
    return failed("open", ENOENT);
  }
  // The renamed file keeps the temporary file's access list. A new file, and one that is to hold
  // secrets, gets the owner-only one (what 0600 and the bits taken from group and others are on
  // POSIX systems); any other existing file keeps its own.
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  windows::OwnerOnly owner_only_descriptor;
  std::vector<unsigned char> kept;
  SECURITY_ATTRIBUTES kept_attributes{sizeof kept_attributes, nullptr, FALSE};
  SECURITY_ATTRIBUTES* security = owner_only_descriptor.Attributes();
  if (exists && !owner_only) {
    DWORD size = 0;
    ::GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    kept.resize(size);
    if (size > 0 &&
        ::GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, kept.data(), size, &size)) {
      kept_attributes.lpSecurityDescriptor = kept.data();
      security = &kept_attributes;
    } else {
      security = nullptr;  // the folder's inherited list, as before the file existed
    }
  }

  // A fresh name beside the file; CREATE_NEW fails rather than open one that exists.
  std::wstring temp;
  HANDLE made = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && made == INVALID_HANDLE_VALUE; ++attempt) {
    unsigned char random[6];
    if (!SystemRandomBytes(random, sizeof random)) return failed("open", EIO);
    std::string suffix;
    for (unsigned char byte : random) suffix += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
    temp = Wide(DirName(path) + "\\." + BaseName(path) + ".tmp-" + suffix);
    made = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
      return failed("open", LastError());
    }
  }
  if (made == INVALID_HANDLE_VALUE) return failed("open", EEXIST);
  Handle file(made);
  auto fail = [&](std::string_view step, Errno err) {
    ::CloseHandle(file.release());
    ::DeleteFileW(temp.c_str());
    return failed(step, err);
  };
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t left = data.size() - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), data.data() + done, chunk, &wrote, nullptr)) {
      return fail("write", LastError());
    }
    done += wrote;
  }
  if (!::FlushFileBuffers(file.get())) return fail("write", LastError());
  if (!::CloseHandle(file.release())) {
    ::DeleteFileW(temp.c_str());
    return failed("write", LastError());
  }
  // Windows does not replace a file that another process has open, even one that lets others
  // delete it: a command reading the session at that moment makes the replace fail with access
  // denied. Readers hold the file for the moment of one read, so the replace is tried again for
  // a while before it counts as failed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::MoveFileExW(temp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD error = ::GetLastError();
    const bool held_open = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held_open || std::chrono::steady_clock::now() >= until) {
      ::DeleteFileW(temp.c_str());
      return failed("rename", FromWindows(error));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

std::expected<LockFile, Errno> LockFile::Open(const std::string& path, const std::string&) {
  windows::OwnerOnly owner_only;  // for a lock file made here; an existing one keeps its list
  HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              owner_only.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  return LockFile(FromHandle(file));
}

LockFile::LockFile(LockFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (handle_ == -1) return;
  // Unlocked before the close: a lock left to the close is released only some time after it.
  OVERLAPPED at{};
  (void)::UnlockFileEx(AsHandle(handle_), 0, 1, 0, &at);
  ::CloseHandle(AsHandle(handle_));
}

std::expected<bool, Errno> LockFile::TryLock() {
  OVERLAPPED at{};
  if (::LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  return std::unexpected(FromWindows(error));
}

void ResolveHost(const std::string& host, const std::string& port,
                 const std::function<void(const void* address, std::size_t size)>& found) {
  if (!StartWinsock()) return;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: Windows does not count the loopback addresses for it, so a machine
  // without a network would not find "localhost".
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* list = nullptr;
  if (::GetAddrInfoW(Wide(host).c_str(), Wide(port).c_str(), &hints, &list) != 0) return;
  for (ADDRINFOW* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    found(a->ai_addr, a->ai_addrlen);
  }
  ::FreeAddrInfoW(list);
}

bool PeerClosed(std::intptr_t socket) {
  // Windows has no POLLRDHUP: a socket that is readable is closed when a peek finds nothing.
  const SOCKET s = static_cast<SOCKET>(socket);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR)) != 0) return true;
  if ((p.revents & POLLRDNORM) == 0) return false;
  char byte = 0;
  const int got = ::recv(s, &byte, 1, MSG_PEEK);
  return got == 0 || (got < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

bool SocketQuiet(std::intptr_t socket) {
  WSAPOLLFD p{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, 0) == 0;
}

std::optional<std::time_t> ParseUtcTime(const std::string& text, const char* form) {
  // Windows' C library has no strptime; the C++ library's reader takes the same forms.
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::tm parts{};
  in >> std::get_time(&parts, form);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // The seconds of the civil date counted here: _mkgmtime stops at the year 3000 and before
  // 1970, and an HTTP date may lie beyond either.
  const std::int64_t year = std::int64_t{parts.tm_year} + 1900 - (parts.tm_mon < 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t of_era = year - era * 400;
  const std::int64_t month = parts.tm_mon < 2 ? parts.tm_mon + 10 : parts.tm_mon - 2;
  const std::int64_t of_year = (153 * month + 2) / 5 + parts.tm_mday - 1;
  const std::int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  const std::int64_t days = era * 146097 + of_cycle - 719468;
  return static_cast<std::time_t>(days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 +
                                  parts.tm_sec);
}

std::optional<LocalZone> LocalZoneAt(std::time_t when) {
  // Windows' own zone, through Windows' calls: the C library's localtime reads TZ in a form of
  // its own, and a TZ meant for POSIX programs (MSYS, Cygwin: "Europe/Berlin") gives it a wrong
  // offset.
  DYNAMIC_TIME_ZONE_INFORMATION zone_info{};
  if (::GetDynamicTimeZoneInformation(&zone_info) == TIME_ZONE_ID_INVALID) return std::nullopt;
  // The instant as a FILETIME: 100-nanosecond steps since 1601.
  constexpr std::int64_t k1601To1970 = 11644473600;
  const std::int64_t ticks = (static_cast<std::int64_t>(when) + k1601To1970) * 10000000;
  if (ticks < 0) return std::nullopt;
  FILETIME utc_file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  FILETIME local_file{};
  // The rules of that year, then the local time by them.
  TIME_ZONE_INFORMATION year{};
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      !::GetTimeZoneInformationForYear(utc.wYear, &zone_info, &year) ||
      !::SystemTimeToTzSpecificLocalTime(&year, &utc, &local) ||
      !::SystemTimeToFileTime(&local, &local_file)) {
    return std::nullopt;
  }
  const std::int64_t local_ticks =
      (static_cast<std::int64_t>(local_file.dwHighDateTime) << 32) | local_file.dwLowDateTime;
  LocalZone zone{static_cast<std::int32_t>((local_ticks - ticks) / 10000000), ""};
  // Daylight time: the year's rules have one, and its offset is the one in effect.
  const bool daylight = year.DaylightDate.wMonth != 0 && year.DaylightBias != year.StandardBias &&
                        zone.offset == -(year.Bias + year.DaylightBias) * 60;
  // Windows names zones in words ("W. Europe Standard Time"); the tz database's abbreviations
  // for them come from a table (scripts/windows-zones).
  zone.name = std::string(WindowsZoneAbbreviation(Narrow(zone_info.TimeZoneKeyName), daylight,
                                                  zone.offset));
  return zone;
}

bool EndWithParent(long) {
  // No server of the tests runs on Windows; a job object that kills its processes when closed
  // would be the way.
  return false;
}

}  // namespace sys
