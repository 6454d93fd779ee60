#include "framework/common/text/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, ValidUTF8) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"tenant", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"tenant\xff", false},        // never in UTF-8
      {"tenant\xc0", false},        // a lead byte without its continuation
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // a stray continuation byte
      {"\xe2\x82", false},          // cut short
      {std::string_view("a\0b", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(text::ValidUTF8(c.bytes), c.valid) << c.bytes;
}

TEST(TextTest, EscapeControls) {
  struct Case {
    std::string_view bytes;
    bool keep_colors;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain text\tand\nlines", false, "plain text\tand\nlines"},
      {"evil\x1b]0;pwned\a\x1b[2J", false, "evil\\x1b]0;pwned\\x07\\x1b[2J"},
      {"evil\x1b]0;pwned\a\x1b[2J", true, "evil\\x1b]0;pwned\\x07\\x1b[2J"},
      {"\x1b[31;1mFAILED\x1b[0m", true, "\x1b[31;1mFAILED\x1b[0m"},
      {"\x1b[31;1mFAILED\x1b[0m", false, "\\x1b[31;1mFAILED\\x1b[0m"},
      {"\x1b[1;31", true, "\\x1b[1;31"},  // no final "m"
      {"cr\rdel\x7f", false, "cr\\x0ddel\\x7f"},
      {std::string_view("nul\0", 4), false, "nul\\x00"},
      {"csi\xc2\x9b"
       "2J",
       false, "csi\\u009b2J"},  // C1 CSI as UTF-8
      {"raw\x9b"
       "2J\xff",
       false, "raw\\x9b2J\\xff"},  // bytes that are not UTF-8
      {"caf\xc3\xa9 \xe4\xb8\xad", false, "caf\xc3\xa9 \xe4\xb8\xad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::EscapeControls(c.bytes, c.keep_colors), c.want) << c.bytes;
  }
}

}  // namespace
