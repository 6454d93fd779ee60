// What each operating system's files of the seam (posix/, windows/) provide to its portable
// files; only the seam's own sources include this header.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "framework/common/system/seams.h"

namespace sys {

/// The process's real environment.
Environment& ProcessEnvironment();
/// The user's home directory by the system's own rule (see HomeDirectory); empty text when there
/// is none.
std::string SystemHomeDirectory();
/// Fills `size` bytes from the operating system's cryptographic random source.
bool SystemRandomBytes(unsigned char* out, std::size_t size);
/// Standard input as the program reads it (UTF-8 text from a console, bytes otherwise).
std::istream& StandardIn();

}  // namespace sys
