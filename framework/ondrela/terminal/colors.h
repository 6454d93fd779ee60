// Colours of the terminal output: status words, quoted commands and table headers in bold ANSI
// colours, decided once per run from "ZORCLOUD_COLOR"/"ONDRELA_COLOR" and whether standard
// output is a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace terminal {

/// SGR attribute codes, joined by ";" ("32;1" is green, bold).
struct Color {
  std::string_view codes;
};

/// `text` wrapped in `color` and the reset sequence when colours are on; unchanged when off.
std::string Colorize(std::string_view text, Color color);

/// `text` without colour sequences (ESC "[" with up to two numbers, then "m", "|" or "K"), the
/// helpers' marked ones included.
std::string Decolorize(std::string_view text);

/// What tells the terminal streams (output.h) a colour sequence of the helpers from one in text
/// from outside, which they escape: while a standard stream is a terminal, the helpers write
/// ESC, this mark, then the sequence, and the streams take the mark out again. It is made at
/// random once per process and never written out, so text from outside cannot hold it. Empty,
/// and the helpers' sequences plain, while neither standard stream is a terminal.
std::string_view OwnColorMark();

/// `text` with the mark taken out of the helpers' colour sequences and every other byte as it
/// is: what a pipe or a file gets.
std::string Unmark(std::string_view text);

/// Bold.
std::string HeaderColor(std::string_view text);
/// Yellow, bold: commands quoted in messages.
std::string CommandColor(std::string_view text);
/// Red, bold: "FAILED".
std::string FailureColor(std::string_view text);
/// Green, bold: "OK", "SUCCESS".
std::string SuccessColor(std::string_view text);
/// Cyan, bold.
std::string PromptColor(std::string_view text);
/// Cyan, bold: the first column of table rows.
std::string TableContentHeaderColor(std::string_view text);
/// Magenta, bold.
std::string WarningColor(std::string_view text);

/// Whether colours should be used, read from the environment now: "false" in the colour
/// variable turns them off, "true" on; when the colour variable is unset, a non-empty NO_COLOR
/// turns them off; otherwise they follow TerminalSupportsColors.
bool ColorsEnabled();

/// Sets the process's colour switch from ColorsEnabled; runs once at start-up (the first
/// colour helper runs it when the entry did not).
void InitColorSupport();

/// Whether the colour helpers add colour sequences now (decides the switch when not yet done).
bool ColorsOn();

/// True when standard output is an interactive terminal (tested once).
bool TerminalSupportsColors();
/// True when standard error is an interactive terminal (tested once); a test's answer set
/// through SetTerminalSupportsColors applies here too.
bool ErrorIsTerminal();
/// Replaces the terminal test's answer (nothing restores the real test); for tests.
void SetTerminalSupportsColors(std::optional<bool> supports);

/// "true" or "false" overrides the environment rule; empty (the default) leaves it alone.
const std::string& UserAskedForColors();
void SetUserAskedForColors(std::string value);

/// Forces colours on or off for the lifetime of a test scope, then restores the switch.
class ScopedColors {
 public:
  explicit ScopedColors(bool on);
  ~ScopedColors();
  ScopedColors(const ScopedColors&) = delete;
  ScopedColors& operator=(const ScopedColors&) = delete;

 private:
  std::optional<bool> saved_;
};

}  // namespace terminal
