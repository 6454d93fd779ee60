// The standard streams as terminals: whether one is, and the Windows console's attributes and
// text, which POSIX terminals do without (they read colour sequences themselves).
#pragma once

#include <cstdint>
#include <string_view>

namespace sys {

/// The standard streams.
enum class Stream { kIn = 0, kOut = 1, kErr = 2 };

/// Whether the stream is an interactive terminal: a terminal device on POSIX systems, a console
/// on Windows (where a redirect to NUL is none) or the pipe of an MSYS or Cygwin terminal.
bool IsTerminal(Stream stream);
/// Whether `name`, the name Windows gives a named pipe (GetFileInformationByHandleEx's
/// FileNameInfo, "\msys-1888ae32e00d56aa-pty0-to-master", perhaps after "\Device\NamedPipe"),
/// is one end of the pseudo terminal of an MSYS or Cygwin terminal (mintty, Git for Windows'
/// terminal): "\msys-" or "\cygwin-", hexadecimal digits, "-pty" and its number, then
/// "-from-master" or "-to-master". Such a pipe is a terminal on Windows (IsTerminal).
bool IsMsysTerminalPipeName(std::string_view name);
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

}  // namespace sys
