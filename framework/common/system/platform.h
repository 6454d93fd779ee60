// What each operating system's file of the seam provides (posix.cpp, windows.cpp); only the seam's
// own sources include this header.
#pragma once

#include <cstddef>
#include <string>

#include "framework/common/system/system.h"

namespace sys {

/// The process's real environment.
Environment& ProcessEnvironment();
/// The home directory the system's user list gives the user running the process; empty text when
/// it gives none.
std::string SystemHomeDirectory();
/// Fills `size` bytes from the operating system's cryptographic random source.
bool SystemRandomBytes(unsigned char* out, std::size_t size);

}  // namespace sys
