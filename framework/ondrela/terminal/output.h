// The terminal's output streams. Everything the framework prints goes through these, so tests
// can capture it. When a stream is an interactive terminal, what is written to it passes
// through an escaping layer: control characters and direction controls (from key names, service
// replies, files) are shown as text such as "\x1b" and never act on the terminal, whatever the
// colour setting; only the colour sequences the colour helpers made in this process pass (they
// carry a mark that text from outside cannot, see OwnColorMark). A pipe or a file gets the bytes
// as they are, so scripts and JSON stay byte-exact.
#pragma once

#include <ostream>

namespace terminal {

/// Standard output, or what a test put in its place.
std::ostream& Output();
/// Standard error, or what a test put in its place.
std::ostream& ErrOutput();

/// Whether `stream` is one of the escaping terminal streams above; text measured for layout
/// (table cells) is escaped first with text::EscapeControls when it is.
bool IsTerminal(const std::ostream& stream);

/// Replaces Output (nullptr restores std::cout). The caller keeps ownership.
void SetOutput(std::ostream* out);
/// Replaces ErrOutput (nullptr restores std::cerr). The caller keeps ownership.
void SetErrOutput(std::ostream* err);

}  // namespace terminal
