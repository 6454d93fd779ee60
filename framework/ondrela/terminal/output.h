// The terminal's output streams. Everything the framework prints goes through these, so tests
// can capture it.
#pragma once

#include <ostream>

namespace terminal {

/// Standard output, or what a test put in its place.
std::ostream& Output();
/// Standard error, or what a test put in its place.
std::ostream& ErrOutput();

/// Replaces Output (nullptr restores std::cout). The caller keeps ownership.
void SetOutput(std::ostream* out);
/// Replaces ErrOutput (nullptr restores std::cerr). The caller keeps ownership.
void SetErrOutput(std::ostream* err);

}  // namespace terminal
