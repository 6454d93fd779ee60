#include "framework/ondrela/terminal/width.h"

#include <algorithm>
#include <array>
#include <string>

#include "framework/common/system/console.h"
#include "framework/common/system/seams.h"
#include "framework/common/text/text.h"
#include "framework/ondrela/terminal/console.h"
#include "framework/ondrela/terminal/width_tables.h"

namespace terminal {
namespace {

// An empty optional means undecided, so passing one to SetEastAsianWidthMode makes the next query
// read the environment again.
std::optional<bool>& modeOverride() {
  static std::optional<bool> mode;
  return mode;
}

}  // namespace

int RuneWidth(char32_t rune, bool east_asian) {
  if (rune >= 0x20 && rune < 0x7F) return 1;
  if (rune > 0x10FFFF) return 0;
  auto ranges = detail::WidthRanges();
  // Finds the first range starting after the rune; since ranges are sorted and disjoint, only the
  // one before it can hold the rune. With ranges 10-20 and 30-40, rune 25 stops at the second,
  // steps back to the first, and is past 20, so it is narrow.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), rune,
                             [](char32_t r, const detail::WidthRange& range) { return r < range.first; });
  if (it == ranges.begin()) return 1;
  --it;
  if (rune > it->last) return 1;
  switch (it->width_class) {
    case 0: return 0;
    case 2: return 2;
    case 3: return east_asian ? 2 : 1;
  }
  return 1;
}

int StringWidth(std::string_view text) {
  bool east_asian = EastAsianWidthMode();
  int width = 0;
  while (!text.empty()) {
    std::size_t size;
    char32_t rune = text::DecodeRune(text, 0, size);
    width += RuneWidth(rune, east_asian);
    text.remove_prefix(size);
  }
  return width;
}

bool EastAsianWidthMode() {
  auto& mode = modeOverride();
  if (!mode) mode = eastAsianFromEnvironment();
  return *mode;
}

void SetEastAsianWidthMode(std::optional<bool> mode) { modeOverride() = mode; }

bool eastAsianFromEnvironment() {
  if (auto forced = sys::env().Lookup("VY_EAST_ASIAN_WIDTH")) return *forced == "1";
  // A console with a code page (Windows) decides by its page; elsewhere the locale does.
  if (const unsigned int page = sys::ConsoleOutputCodePage(); page != 0) {
    return EastAsianCodePage(page);
  }

  std::string locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = sys::Getenv(name);
    if (!locale.empty()) break;
  }
  // language[_territory][.charset][@modifier]
  locale = text::ToLowerASCII(locale);
  std::string modifier;
  if (auto at = locale.find('@'); at != std::string::npos) {
    modifier = locale.substr(at + 1);
    locale.resize(at);
  }
  if (modifier == "cjk_narrow") return false;
  std::string charset;
  if (auto dot = locale.find('.'); dot != std::string::npos) {
    charset = locale.substr(dot + 1);
    locale.resize(dot);
  }
  std::string language = locale.substr(0, locale.find_first_of("_-"));
  if (language == "zh" || language == "ja" || language == "ko") return true;

  // Legacy East Asian multibyte character sets, whatever the language.
  std::erase(charset, '-');
  std::erase(charset, '_');
  static constexpr std::array<std::string_view, 12> kEastAsianCharsets = {
      "eucjp", "eucjis", "sjis", "shiftjis", "cp932", "euckr",
      "cp949", "euccn", "gbk", "gb2312", "gb18030", "big5"};
  return std::find(kEastAsianCharsets.begin(), kEastAsianCharsets.end(), charset) !=
             kEastAsianCharsets.end() ||
         charset.starts_with("big5") || charset.starts_with("euctw");
}

}  // namespace terminal
