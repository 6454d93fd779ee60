#include "framework/common/text/text.h"

#include <gtest/gtest.h>

#include <string>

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
    std::string_view mark;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain text\tand\nlines", "", "plain text\tand\nlines"},
      {"evil\x1b]0;pwned\a\x1b[2J", "", "evil\\x1b]0;pwned\\x07\\x1b[2J"},
      {"evil\x1b]0;pwned\a\x1b[2J", "Mk", "evil\\x1b]0;pwned\\x07\\x1b[2J"},
      // Only a marked colour sequence passes, and without its mark.
      {"\x1bMk[31;1mFAILED\x1bMk[0m", "Mk", "\x1b[31;1mFAILED\x1b[0m"},
      {"\x1b[31;1mFAILED\x1b[0m", "Mk", "\\x1b[31;1mFAILED\\x1b[0m"},
      {"\x1b[31;1mFAILED\x1b[0m", "", "\\x1b[31;1mFAILED\\x1b[0m"},
      {"\x1bMk[31;1mFAILED\x1bMk[0m", "", "\\x1bMk[31;1mFAILED\\x1bMk[0m"},
      {"\x1bMk[31;1mx: \x1b[8mhidden\x1bMk[0m", "Mk", "\x1b[31;1mx: \\x1b[8mhidden\x1b[0m"},
      {"\x1bM[8m", "Mk", "\\x1bM[8m"},             // part of the mark only
      {"\x1bMk]0;t\a", "Mk", "\\x1bMk]0;t\\x07"},  // marked, but no colour sequence
      {"\x1bMk[1;31", "Mk", "\\x1bMk[1;31"},       // no final "m"
      {"cr\rdel\x7f", "", "cr\\x0ddel\\x7f"},
      {std::string_view("nul\0", 4), "", "nul\\x00"},
      {"csi\xc2\x9b"
       "2J",
       "", "csi\\u009b2J"},  // C1 CSI as UTF-8
      {"raw\x9b"
       "2J\xff",
       "", "raw\\x9b2J\\xff"},  // bytes that are not UTF-8
      {"caf\xc3\xa9 \xe4\xb8\xad", "", "caf\xc3\xa9 \xe4\xb8\xad"},
      // Direction controls: an override makes "key\u202egpj.exe" show as "keyexe.jpg".
      {"key\xe2\x80\xaegpj.exe", "", "key\\u202egpj.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "", "\\u200e\\u200f\\u061c"},
      // Their neighbours are ordinary text.
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::EscapeControls(c.bytes, c.mark), c.want) << c.bytes;
  }
}

TEST(TextTest, DecodeRuneTakesGoReadingOfEachSequence) {
  struct Case {
    std::string_view bytes;
    char32_t rune;
    std::size_t size;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {std::string_view("\0", 1), 0, 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac!", 0x20AC, 3},
      {"\xf0\x9f\x94\x91", 0x1F511, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xef\xbf\xbd", 0xFFFD, 3},  // an encoded U+FFFD is three bytes, not an error
      // Each failure is U+FFFD for one byte, so the next byte is read on its own.
      {"\x80", 0xFFFD, 1},              // a stray continuation byte
      {"\xc0\xaf", 0xFFFD, 1},          // overlong "/"
      {"\xc1\xbf", 0xFFFD, 1},          // overlong, two bytes
      {"\xe0\x80\xaf", 0xFFFD, 1},      // overlong, three bytes
      {"\xf0\x80\x80\xaf", 0xFFFD, 1},  // overlong, four bytes
      {"\xed\xa0\x80", 0xFFFD, 1},      // a UTF-16 surrogate
      {"\xed\xbf\xbf", 0xFFFD, 1},      // the last surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0xFFFD, 1},  // a lead byte that never occurs
      {"\xe2\x82", 0xFFFD, 1},          // cut short
      {"\xc3\x41", 0xFFFD, 1},          // a lead byte followed by ASCII
  };
  for (const Case& c : cases) {
    std::size_t size = 0;
    EXPECT_EQ(text::DecodeRune(c.bytes, 0, size), c.rune) << c.bytes;
    EXPECT_EQ(size, c.size) << c.bytes;
  }
  // Decoding starts at the position given and never reads past the end.
  std::size_t size = 0;
  EXPECT_EQ(text::DecodeRune("a\xc3\xa9", 1, size), 0xE9u);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(text::DecodeRune(std::string_view("\xe2\x82\xac", 2), 0, size), 0xFFFDu);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(text::RuneCount("caf\xc3\xa9\xff\xe2\x82"), 7u);
}

TEST(TextTest, AppendRuneWritesUTF8) {
  struct Case {
    char32_t rune;
    std::string_view bytes;
  };
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},    // a surrogate has no UTF-8 form
      {0x110000, "\xef\xbf\xbd"},  // nor has anything above U+10FFFF
  };
  for (const Case& c : cases) {
    std::string out = "<";
    text::AppendRune(out, c.rune);
    EXPECT_EQ(out, "<" + std::string(c.bytes)) << static_cast<unsigned>(c.rune);
  }
}

// Go's strconv.Quote, as the parser's and the URL module's messages show words.
TEST(TextTest, QuoteAsGoDoes) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x94\x91",
       "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x94\x91\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      // Bytes that are not UTF-8 one by one, overlong forms and surrogates included.
      {"a\xff", R"("a\xff")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      // Code points that do not print.
      {"\xc2\x85\xc2\xa0", R"("\u0085\u00a0")"},
      {"\xe2\x80\x8b\xef\xbb\xbf", R"("\u200b\ufeff")"},
      {"\xe2\x80\xa8\xe3\x80\x80", R"("\u2028\u3000")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Quote(c.in), c.want) << c.in;
}

TEST(TextTest, QuoteRuneAndQuoteBack) {
  EXPECT_EQ(text::QuoteRune(U'x'), "'x'");
  EXPECT_EQ(text::QuoteRune(U'\''), R"('\'')");
  EXPECT_EQ(text::QuoteRune(U'"'), R"('"')");
  EXPECT_EQ(text::QuoteRune(U'\n'), R"('\n')");
  EXPECT_EQ(text::QuoteRune(0), R"('\x00')");
  EXPECT_EQ(text::QuoteRune(0xE9), "'\xc3\xa9'");  // a byte above 0x7F names its code point

  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"foo", "`foo`"},
      {"", "``"},
      {"tab\there", "`tab\there`"},
      {"caf\xc3\xa9", "`caf\xc3\xa9`"},
      {"a`b", R"("a`b")"},
      {"line\n", R"("line\n")"},
      {"del\x7f", R"("del\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::QuoteBack(c.in), c.want) << c.in;
}

TEST(TextTest, TrimUnicodeSpace) {
  EXPECT_EQ(text::TrimSpace("\t\xc2\xa0 key id \xe3\x80\x80\r\n"), "key id");
  EXPECT_EQ(text::TrimRightSpace("  key \xe2\x80\x89"), "  key");
  EXPECT_EQ(text::TrimSpace("\xe2\x80\x8b x"), "\xe2\x80\x8b x");  // U+200B is not space
  EXPECT_EQ(text::TrimSpace("\xff \xc2"), "\xff \xc2");            // invalid bytes stay
  EXPECT_EQ(text::TrimSpace(" \x85 "), "\x85");                    // a lone byte, not U+0085
  EXPECT_EQ(text::TrimSpace(" \t\n"), "");
}

TEST(TextTest, ASCIICaseFolding) {
  EXPECT_EQ(text::ToLowerASCII("Content-TYPE_09 \xc3\x9c"), "content-type_09 \xc3\x9c");
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"", "", true},
      {"ab", "a", false},
      {"[", "{", false},  // they differ only in the bit that folds letters
      {"@", "`", false},
      {"\xc3\x9c", "\xc3\xbc", false},  // only ASCII letters fold
      {"\xc3\x9c", "\xc3\x9c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::EqualFoldASCII(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(text::EqualFoldASCII(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(text::HasPrefixFoldASCII("Bearer token", "bearer "));
  EXPECT_TRUE(text::HasPrefixFoldASCII("BASIC", ""));
  EXPECT_FALSE(text::HasPrefixFoldASCII("Bear", "bearer "));
  EXPECT_FALSE(text::HasPrefixFoldASCII("Basic{", "basic["));
}

}  // namespace
