#include "framework/ondrela/terminal/colors.h"

#include <random>

#include "framework/common/system/console.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/env.h"

namespace terminal {
namespace {

// The colour switch: empty until InitColorSupport decides.
std::optional<bool>& colorSwitch() {
  static std::optional<bool> on;
  return on;
}

std::optional<bool>& terminalOverride() {
  static std::optional<bool> supports;
  return supports;
}

std::string& userAsked() {
  static std::string value;
  return value;
}

bool colorsOn() {
  if (!colorSwitch()) InitColorSupport();
  return *colorSwitch();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sixteen letters and digits from the system's random source: a colour sequence of ours is
// ESC, these, then the sequence.
const std::string& processMark() {
  static const std::string mark = [] {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string made;
    for (int i = 0; i < 16; ++i) made += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return made;
  }();
  return mark;
}

// The length of our mark after the ESC at the front of `s`, 0 when it is not there.
std::size_t markAfterEscape(std::string_view s) {
  if (s.empty() || s[0] != '\x1B') return 0;
  const std::string& mark = processMark();
  return s.substr(1).starts_with(mark) ? mark.size() : 0;
}

// Length of a colour sequence at the front of `s`, 0 when there is none. Matches
// \x1B\[([0-9]{1,2}(;[0-9]{1,2})?)?[m|K]: one or two digits, optionally ";" and one or two
// more, then m, | or K. A longer number or a dangling ";" is no match.
std::size_t sequenceLength(std::string_view s) {
  const std::size_t marked = markAfterEscape(s);
  if (s.size() < marked + 3 || s[0] != '\x1B' || s[marked + 1] != '[') return 0;
  std::size_t i = marked + 2;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && i - start < 2 && isDigit(s[i])) ++i;
    return i - start;
  };
  if (digits() > 0 && i + 1 < s.size() && s[i] == ';' && isDigit(s[i + 1])) {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'm' || s[i] == '|' || s[i] == 'K')) return i + 1;
  return 0;
}

}  // namespace

std::string Colorize(std::string_view text, Color color) {
  if (!colorsOn()) return std::string(text);
  const std::string_view mark = OwnColorMark();
  std::string out;
  out.reserve(text.size() + color.codes.size() + 7 + 2 * mark.size());
  out.append("\x1B").append(mark).append("[").append(color.codes).append("m").append(text);
  out.append("\x1B").append(mark).append("[0m");
  return out;
}

std::string_view OwnColorMark() {
  if (!TerminalSupportsColors() && !ErrorIsTerminal()) return {};
  return processMark();
}

std::string Unmark(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t marked = markAfterEscape(text.substr(i));
    out += text[i];
    i += 1 + marked;
  }
  return out;
}

std::string Decolorize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto n = sequenceLength(text.substr(i))) {
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string HeaderColor(std::string_view text) { return Colorize(text, {"1"}); }
std::string CommandColor(std::string_view text) { return Colorize(text, {"33;1"}); }
std::string FailureColor(std::string_view text) { return Colorize(text, {"31;1"}); }
std::string SuccessColor(std::string_view text) { return Colorize(text, {"32;1"}); }
std::string PromptColor(std::string_view text) { return Colorize(text, {"36;1"}); }
std::string TableContentHeaderColor(std::string_view text) { return Colorize(text, {"36;1"}); }
std::string WarningColor(std::string_view text) { return Colorize(text, {"35;1"}); }

bool ColorsEnabled() {
  const std::string env = ondrela::EnvColor.Get();
  const std::string& user = UserAskedForColors();
  if (env == "false") return false;
  if (user == "false" && env != "true") return false;
  // The common NO_COLOR convention: any non-empty value turns colours off, unless our own
  // colour variable or the user's setting asks for them.
  if (env.empty() && user != "true" && !sys::Getenv("NO_COLOR").empty()) return false;
  if (user == "true" || env == "true") return true;
  return TerminalSupportsColors();
}

void InitColorSupport() { colorSwitch() = ColorsEnabled(); }

bool TerminalSupportsColors() {
  auto& supports = terminalOverride();
  if (!supports) supports = sys::IsTerminal(sys::Stream::kOut);
  return *supports;
}

bool ErrorIsTerminal() {
  if (terminalOverride()) return *terminalOverride();
  static const bool is_terminal = sys::IsTerminal(sys::Stream::kErr);
  return is_terminal;
}

bool ColorsOn() { return colorsOn(); }

void SetTerminalSupportsColors(std::optional<bool> supports) { terminalOverride() = supports; }

const std::string& UserAskedForColors() { return userAsked(); }

void SetUserAskedForColors(std::string value) { userAsked() = std::move(value); }

ScopedColors::ScopedColors(bool on) : saved_(colorSwitch()) { colorSwitch() = on; }

ScopedColors::~ScopedColors() { colorSwitch() = saved_; }

}  // namespace terminal
