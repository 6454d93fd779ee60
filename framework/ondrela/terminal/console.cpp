/*
 * Cuts a byte stream into plain text and SGR sequences, passing the text to the device and folding
 * the sequences into one attribute word. Write finds the sequences, apply works out the new
 * attributes from current_, and Restore goes back to original_. current_ is the translator's own
 * record, so a change made to the console elsewhere goes unnoticed. The device is held by
 * reference and must outlive the translator, whose destructor may still call it.
 */
#include "framework/ondrela/terminal/console.h"

#include <array>

namespace terminal {
namespace {

using namespace console_bits;

// ANSI colour number (0 black ... 7 white) to console bits: ANSI counts red, green, blue from the
// lowest bit, the console blue, green, red.
std::uint16_t consoleColor(int ansi) {
  // ANSI 3 (yellow) has bits 1 and 2 set, giving kRed | kGreen, 0x0006.
  std::uint16_t bits = 0;
  if (ansi & 1) bits |= kRed;
  if (ansi & 2) bits |= kGreen;
  if (ansi & 4) bits |= kBlue;
  return bits;
}

// Length of an SGR sequence at the front of `s` (ESC "[" digits and ";" then "m"), 0 when there
// is none.
std::size_t sgrLength(std::string_view s) {
  if (s.size() < 3 || s[0] != '\x1B' || s[1] != '[') return 0;
  std::size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  // An unfinished sequence or another final letter gives 0, so Write leaves those bytes in the
  // text.
  return i < s.size() && s[i] == 'm' ? i + 1 : 0;
}

}  // namespace

ConsoleTranslator::ConsoleTranslator(ConsoleDevice& device)
    : device_(device), original_(device.Attributes()), current_(original_) {}

ConsoleTranslator::~ConsoleTranslator() { Restore(); }

void ConsoleTranslator::Restore() {
  if (current_ == original_) return;
  current_ = original_;
  device_.SetAttributes(original_);
}

bool ConsoleTranslator::Write(std::string_view bytes) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = bytes[i] == '\x1B' ? sgrLength(bytes.substr(i)) : 0;
    if (n == 0) {
      ++i;
      continue;
    }
    // Text before the sequence must go out first, while the old attributes still hold.
    if (i > start && !device_.WriteText(bytes.substr(start, i - start))) return false;
    // Drops ESC, "[" and "m": for "ESC[31;1m" n is 7 and the four characters "31;1" remain.
    apply(bytes.substr(i + 2, n - 3));
    i += n;
    start = i;
  }
  return start == bytes.size() || device_.WriteText(bytes.substr(start));
}

void ConsoleTranslator::apply(std::string_view codes) {
  std::uint16_t next = current_;
  // An empty list means 0, as does an empty field.
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = codes.find(';', pos);
    const std::string_view field =
        codes.substr(pos, end == std::string_view::npos ? end : end - pos);
    int code = 0;
    for (char c : field) code = code * 10 + (c - '0');
    if (field.size() > 3) code = -1;  // no attribute has a number that long
    if (code == 0) {
      next = original_;
    } else if (code == 1) {
      next |= kIntensity;
    } else if (code == 22) {
      next = static_cast<std::uint16_t>((next & ~kIntensity) | (original_ & kIntensity));
    } else if (code >= 30 && code <= 37) {
      // Intensity is left alone, so "31;1" and "1;31" both turn 0x0007 into 0x000C.
      next = static_cast<std::uint16_t>((next & ~(kForeground & ~kIntensity)) |
                                        consoleColor(code - 30));
    } else if (code == 39) {
      next = static_cast<std::uint16_t>((next & ~(kForeground & ~kIntensity)) |
                                        (original_ & kForeground & ~kIntensity));
    } else if (code >= 40 && code <= 47) {
      next = static_cast<std::uint16_t>((next & ~kBackground) | consoleColor(code - 40) << 4);
    } else if (code == 49) {
      next = static_cast<std::uint16_t>((next & ~kBackground) | (original_ & kBackground));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  // The device is called at most once per sequence, after all its codes are combined.
  if (next == current_) return;
  current_ = next;
  device_.SetAttributes(next);
}

bool EastAsianCodePage(unsigned int code_page) {
  static constexpr std::array<unsigned int, 5> kPages = {932, 936, 949, 950, 51932};
  for (unsigned int page : kPages) {
    if (page == code_page) return true;
  }
  return false;
}

}  // namespace terminal
