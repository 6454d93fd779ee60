// The standard streams as terminals: whether one is, and the Windows console's attributes and
// text, which POSIX terminals do without (they read colour sequences themselves).
#pragma once

#include <cstdint>
#include <string_view>

namespace sys {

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

}  // namespace sys
