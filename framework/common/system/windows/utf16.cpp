// UTF-8 to UTF-16 and back, for the wide forms of Windows' calls.
#include <windows.h>

#include <string>

#include "framework/common/system/windows/internal.h"
#include "framework/common/text/text.h"

namespace sys::windows {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
  }
  return wide;
}

// UTF-16 as UTF-8. A surrogate without its pair (which a command line or a variable may hold)
// becomes the three bytes that would encode it, which are not UTF-8: a check for UTF-8 text
// refuses it, as it refuses such bytes on POSIX systems, instead of seeing a replacement
// character.
std::string Narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // The three bytes of the lone surrogate, which AppendRune would replace.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text::AppendRune(out, c);
    }
  }
  return out;
}

}  // namespace sys::windows
