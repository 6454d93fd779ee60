/*
 * Fills field placeholders in a message text in a single pass from left to right, copying the
 * literal text between them. The first malformed or unsupported placeholder ends the run with an
 * error, and the partial output is discarded.
 */
#include "framework/i18n/template.h"

#include <fmt/format.h>

namespace i18n {
namespace {

bool isIdentifierChar(char c, bool first) {
  // Bytes from 0x80 up are accepted without decoding, so names may hold UTF-8 letters; digits are
  // refused just in first place.
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (!first && c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
}

// Line breaks are not trimmed, so a placeholder containing one is rejected as unsupported.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

veyra::Result<std::string> ExecuteTemplate(std::string_view name, std::string_view text,
                                           const std::map<std::string, std::string>& data) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    auto close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return veyra::Fail(fmt::format("template: {}: unclosed action", name));
    }
    std::string_view action = trimBlanks(text.substr(open + 2, close - open - 2));
    // A lone "." is too short to be a field, and ".A.B" fails at its second dot.
    bool field = action.size() >= 2 && action[0] == '.' && isIdentifierChar(action[1], true);
    for (std::size_t i = 2; field && i < action.size(); ++i) field = isIdentifierChar(action[i], false);
    if (!field) {
      return veyra::Fail(fmt::format("template: {}: unsupported action {{{{{}}}}}", name, action));
    }
    auto it = data.find(std::string(action.substr(1)));
    out.append(it != data.end() ? it->second : "<no value>");
    // Scanning resumes after the closing braces of the source text, so braces inside an inserted
    // value are not expanded again.
    pos = close + 2;
  }
  return out;
}

}  // namespace i18n
