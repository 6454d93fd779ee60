// The seam's console side on Windows: whether a standard stream is a console, its colour
// attributes, text written to it and read from it as UTF-16 (so that it shows what the UTF-8
// text says, whatever the console's code page), and its output code page.
#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>

#include "framework/common/system/console.h"
#include "framework/common/system/platform.h"
#include "framework/common/system/windows/internal.h"

namespace sys {
namespace {

HANDLE handleOf(Stream stream) {
  switch (stream) {
    case Stream::kIn:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case Stream::kOut:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::kErr:
      break;
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

// Standard input from a console: what the user types, read as UTF-16 and handed on as UTF-8.
class ConsoleInBuf : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    wchar_t chunk[256];
    DWORD got = 0;
    if (!::ReadConsoleW(handleOf(Stream::kIn), chunk, 256, &got, nullptr) || got == 0) {
      return traits_type::eof();
    }
    std::wstring_view read(chunk, got);
    // A pair of UTF-16 halves split over two reads is put together first.
    if (!held_.empty()) {
      held_ += read;
      read = held_;
    }
    std::wstring rest;
    if (!read.empty() && read.back() >= 0xD800 && read.back() <= 0xDBFF) {
      rest = read.back();
      read.remove_suffix(1);
    }
    buffer_ = windows::Narrow(read);
    held_ = rest;
    // The console ends a line with CR LF; the program reads LF.
    for (std::size_t pos; (pos = buffer_.find("\r\n")) != std::string::npos;) buffer_.erase(pos, 1);
    if (buffer_.empty()) return underflow();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string buffer_;
  std::wstring held_;
};

bool isConsole(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(stream), &mode) != 0;
}

// The terminals of MSYS and Cygwin (mintty, Git for Windows' terminal) are no consoles: their
// programs talk to them through named pipes, known by their names.
bool isMsysTerminal(Stream stream) {
  const HANDLE handle = handleOf(stream);
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return false;
  alignas(FILE_NAME_INFO) unsigned char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
  const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
  return IsMsysTerminalPipeName(windows::Narrow(name));
}

}  // namespace

bool IsTerminal(Stream stream) { return isConsole(stream) || isMsysTerminal(stream); }

// The console's handling of escape sequences is not relied on (where it is asked for, some
// consoles report success and show the sequences as text): colours are attribute changes. The
// terminals of MSYS and Cygwin read the sequences themselves.
bool IsAttributeConsole(Stream stream) { return isConsole(stream); }

std::uint16_t ConsoleAttributes(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(handleOf(stream), &info)) {
    return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  }
  return info.wAttributes;
}

bool SetConsoleAttributes(Stream stream, std::uint16_t attributes) {
  return ::SetConsoleTextAttribute(handleOf(stream), attributes) != 0;
}

bool WriteConsoleText(Stream stream, std::string_view utf8) {
  const std::wstring text = windows::Wide(utf8);
  const wchar_t* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(left < 16384 ? left : 16384);
    if (!::WriteConsoleW(handleOf(stream), at, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
    left -= written;
  }
  return true;
}

unsigned int ConsoleOutputCodePage() { return ::GetConsoleOutputCP(); }

std::istream& StandardIn() {
  if (!isConsole(Stream::kIn)) return std::cin;
  static ConsoleInBuf buf;
  static std::istream in(&buf);
  return in;
}

}  // namespace sys
