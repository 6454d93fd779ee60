// Terminals on POSIX systems, which read colour sequences themselves.
#include <unistd.h>

#include "framework/common/system/console.h"

namespace sys {

bool IsTerminal(Stream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

// Terminals here read colour sequences themselves: there is no attribute console.
bool IsAttributeConsole(Stream) { return false; }
std::uint16_t ConsoleAttributes(Stream) { return 0; }
bool SetConsoleAttributes(Stream, std::uint16_t) { return false; }
bool WriteConsoleText(Stream, std::string_view) { return false; }
unsigned int ConsoleOutputCodePage() { return 0; }

}  // namespace sys
