// Colour sequences on a console that does not interpret them (the Windows console): the text
// between sequences is written as it is, and each SGR sequence ("ESC [ codes m") becomes a change
// of the console's colour attributes. The console is reached through ConsoleDevice, so the
// translation is the same code wherever it runs, and tests give it a stand-in that records each
// change.
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

/// Console attribute bits, as the Windows console defines them.
namespace console_bits {
inline constexpr std::uint16_t kBlue = 0x0001;
inline constexpr std::uint16_t kGreen = 0x0002;
inline constexpr std::uint16_t kRed = 0x0004;
inline constexpr std::uint16_t kIntensity = 0x0008;
inline constexpr std::uint16_t kForeground = 0x000F;
inline constexpr std::uint16_t kBackground = 0x00F0;
}  // namespace console_bits

/// A console that takes text and colour attributes.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  /// The console's attributes now.
  virtual std::uint16_t Attributes() = 0;
  /// Changes the attributes of what is written from now on; false when the console refused.
  virtual bool SetAttributes(std::uint16_t attributes) = 0;
  /// Writes UTF-8 text, which holds no colour sequence; false when the console refused.
  virtual bool WriteText(std::string_view utf8) = 0;
};

/// Writes text with colour sequences to one console. The console's own attributes are read when
/// the translator is made; "0" (and the end of the translator's life) returns to them.
class ConsoleTranslator {
 public:
  explicit ConsoleTranslator(ConsoleDevice& device);
  ~ConsoleTranslator();
  ConsoleTranslator(const ConsoleTranslator&) = delete;
  ConsoleTranslator& operator=(const ConsoleTranslator&) = delete;

  /// Writes `bytes`; a sequence must not be split over two calls (the terminal streams write
  /// whole lines). False when the console refused a write.
  bool Write(std::string_view bytes);
  /// Returns to the console's own attributes when a sequence changed them.
  void Restore();

 private:
  void apply(std::string_view codes);

  ConsoleDevice& device_;
  std::uint16_t original_;
  std::uint16_t current_;
};

/// Whether a console output code page is one of the East Asian ones (932 Japanese, 936
/// Simplified Chinese, 949 Korean, 950 Traditional Chinese, 51932 EUC-JP), in which
/// ambiguous-width characters take two columns.
bool EastAsianCodePage(unsigned int code_page);

}  // namespace terminal
