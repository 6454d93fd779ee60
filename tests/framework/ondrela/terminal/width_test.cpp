#include "framework/ondrela/terminal/width.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/fake_environment.h"

namespace {

TEST(Width, RuneWidthByClass) {
  struct Case {
    char32_t rune;
    int narrow;      // width outside East Asian mode
    int east_asian;  // width in East Asian mode
  };
  const Case cases[] = {
      {U'a', 1, 1},        {U'\0', 0, 0},       {U'\n', 0, 0},       {0x7F, 0, 0},
      {0x00AD, 0, 0},      // soft hyphen (format)
      {0x200B, 0, 0},      // zero width space
      {0x0301, 0, 0},      // combining acute accent
      {0xFE0F, 0, 0},      // variation selector
      {0x20DD, 0, 0},      // enclosing circle
      {0x0378, 0, 0},      // unassigned
      {U'中', 2, 2},       {U'한', 2, 2},       {0xFF21, 2, 2},      // fullwidth A
      {0x3000, 2, 2},      // ideographic space
      {0x1F600, 2, 2},     // grinning face
      {0x1F1FA, 2, 2},     // regional indicator U
      {0x231A, 2, 2},      // watch: emoji presentation
      {0x00E9, 1, 2},      // é: ambiguous
      {0x2026, 1, 2},      // ellipsis: ambiguous
      {0xE000, 1, 2},      // private use
      {0x10FFFD, 1, 2},    // private use, plane 16
      {U'ｱ', 1, 1},        // halfwidth katakana
      {0x110000, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal::RuneWidth(c.rune, false), c.narrow) << std::hex << unsigned(c.rune);
    EXPECT_EQ(terminal::RuneWidth(c.rune, true), c.east_asian) << std::hex << unsigned(c.rune);
  }
}

TEST(Width, StringWidthSumsCodePoints) {
  terminal::SetEastAsianWidthMode(false);
  EXPECT_EQ(terminal::StringWidth(""), 0);
  EXPECT_EQ(terminal::StringWidth("Key ID"), 6);
  EXPECT_EQ(terminal::StringWidth("密钥名称"), 8);
  EXPECT_EQ(terminal::StringWidth("e\u0301te\u0301"), 3);   // combining accents
  EXPECT_EQ(terminal::StringWidth("\u2764\uFE0F"), 1);      // heart + VS16: 1 + 0
  EXPECT_EQ(terminal::StringWidth("\U0001F1FA\U0001F1F8"), 4);  // flag: two indicators
  EXPECT_EQ(terminal::StringWidth("a\xFF" "b"), 3);         // invalid byte counts as U+FFFD
  EXPECT_EQ(terminal::StringWidth("\xE4\xB8"), 2);          // cut-off sequence: two U+FFFD
  EXPECT_EQ(terminal::StringWidth("\xED\xA0\x80"), 3);      // encoded surrogate: invalid
  EXPECT_EQ(terminal::StringWidth("café…"), 5);
  terminal::SetEastAsianWidthMode(true);
  EXPECT_EQ(terminal::StringWidth("café…"), 7);
  terminal::SetEastAsianWidthMode(std::nullopt);
}

TEST(Width, EastAsianModeFromEnvironment) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars env;
    bool want;
  };
  const Case cases[] = {
      {{}, false},
      {{{"LANG", "en_US.UTF-8"}}, false},
      {{{"LANG", "zh_CN.UTF-8"}}, true},
      {{{"LANG", "ja_JP"}}, true},
      {{{"LANG", "ko_KR.eucKR"}}, true},
      {{{"LANG", "zh_TW.UTF-8@cjk_narrow"}}, false},
      {{{"LANG", "ru_RU.GB18030"}}, true},
      {{{"LANG", "C"}}, false},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "ja_JP.UTF-8"}, {"LANG", "en_US"}}, true},
      {{{"VY_EAST_ASIAN_WIDTH", "1"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"VY_EAST_ASIAN_WIDTH", "0"}, {"LANG", "zh_CN.UTF-8"}}, false},
      {{{"VY_EAST_ASIAN_WIDTH", ""}, {"LANG", "zh_CN.UTF-8"}}, false},
      {{{"VY_EAST_ASIAN_WIDTH", "true"}}, false},
  };
  for (const auto& c : cases) {
    sys::FakeEnvironment fake(c.env);
    sys::ScopedEnvironment scope(fake);
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(terminal::eastAsianFromEnvironment(), c.want) << shown;
  }
}

}  // namespace
