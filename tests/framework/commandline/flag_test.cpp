/*
 * Pins down how option text becomes a typed value and how a FlagSet stores and lists it. The two
 * parsers return either the value or an error whose message quotes the input. A definition binds a
 * variable and writes the default into it at once; a later Set on the looked-up option parses its
 * text and, if that succeeds, overwrites the variable and marks the option as changed. FlagUsages
 * then lays out the visible options as aligned help text.
 */
#include "framework/commandline/flag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using commandline::FlagSet;

TEST(ParseInteger, AcceptsSignsAndBasesAndRefusesTheRest) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // A leading 0 means octal, so 010 is 8, and 0x or 0X means hexadecimal; a sign may come before
  // either. The magnitude of kMin is one more than kMax, so the sign has to count in the range
  // check.
  const struct {
    const char* text;
    std::int64_t value;
  } good[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-1", -1},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x1F", -31},
      {"010", 8},
      {"-010", -8},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
  };
  for (const auto& c : good) {
    auto parsed = commandline::ParseInteger(c.text, kMin, kMax);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }

  // Two reasons are kept apart: text that is no number at all, and a well-formed number outside
  // the bounds. 08 is a syntax error because the leading 0 selects octal, which has no digit 8.
  // Blanks and digit separators are refused, not skipped.
  const struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"", "parsing \"\": invalid syntax"},
      {"abc", "parsing \"abc\": invalid syntax"},
      {"1.5", "parsing \"1.5\": invalid syntax"},
      {"0x", "parsing \"0x\": invalid syntax"},
      {"08", "parsing \"08\": invalid syntax"},
      {"-", "parsing \"-\": invalid syntax"},
      {" 1", "parsing \" 1\": invalid syntax"},
      {"1_000", "parsing \"1_000\": invalid syntax"},
      {"9223372036854775808", "parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", "parsing \"-9223372036854775809\": value out of range"},
      {"0x8000000000000000", "parsing \"0x8000000000000000\": value out of range"},
  };
  for (const auto& c : bad) {
    auto parsed = commandline::ParseInteger(c.text, kMin, kMax);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.reason);
  }

  // The bounds are the bound variable's.
  EXPECT_EQ(*commandline::ParseInteger("-128", -128, 127), -128);
  // 128 fits easily in 64 bits but is one past the upper bound passed in.
  EXPECT_FALSE(commandline::ParseInteger("128", -128, 127));
}

TEST(ParseBoolean, KnowsTheTrueAndFalseSpellings) {
  for (const char* text : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(commandline::ParseBoolean(text), true) << text;
  }
  for (const char* text : {"0", "f", "F", "FALSE", "false", "False"}) {
    // In a condition the result tells only whether parsing succeeded, so the value false has to be
    // compared explicitly.
    EXPECT_EQ(commandline::ParseBoolean(text), false) << text;
  }
  for (const char* text : {"", "yes", "tRUE", "2"}) {
    auto parsed = commandline::ParseBoolean(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, "parsing \"" + std::string(text) + "\": invalid syntax");
  }
}

TEST(FlagSet, DefinitionWritesTheDefaultAndSetMarksChanged) {
  FlagSet flags;
  // The variables start with values other than their defaults, so the checks after the definitions
  // prove that the defaults were written.
  std::string text = "stale";
  int small = -5;
  std::int64_t big = 0;
  bool on = true;
  flags.StringVarP(&text, "text", "t", "dflt", "");
  flags.IntVarP(&small, "small", "", 600, "");
  flags.IntVarP(&big, "big", "", 1, "");
  flags.BoolVarP(&on, "on", "", false, "");
  EXPECT_EQ(text, "dflt");
  EXPECT_EQ(small, 600);
  EXPECT_EQ(big, 1);
  EXPECT_FALSE(on);
  EXPECT_FALSE(flags.Changed("text"));

  // An empty text is a valid value and still counts as changed, which lets callers tell "given as
  // empty" from "not given".
  ASSERT_TRUE(flags.Lookup("text")->Set(""));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(flags.Changed("text"));

  // An int variable refuses what only a 64-bit one holds; a failed value changes nothing.
  EXPECT_FALSE(flags.Lookup("small")->Set("5000000000"));
  EXPECT_EQ(small, 600);
  EXPECT_FALSE(flags.Changed("small"));
  ASSERT_TRUE(flags.Lookup("big")->Set("5000000000"));
  EXPECT_EQ(big, 5000000000);
  EXPECT_FALSE(flags.Changed("nonexistent"));
}

TEST(FlagUsages, AlignsSortsAndShowsDefaults) {
  FlagSet flags;
  std::string s1, s2;
  int n = 0;
  bool b1 = false, b2 = false, hidden = false;
  flags.StringVarP(&s1, "zeta", "z", "say \"hi\"", "Quoted default.");
  flags.IntVarP(&n, "count", "c", 600, "Int default.");
  flags.BoolVarP(&b1, "alpha", "a", false, "Zero defaults are not shown.");
  flags.BoolVarP(&b2, "yes", "", true, "Line one\nline two");
  flags.StringVarP(&s2, "long-without-short", "", "", "Text option without a short name.");
  flags.BoolVarP(&hidden, "secret", "s", false, "Never listed.").hidden = true;
  // The texts start three columns after the widest entry: --long-without-short string ends at
  // column 33, so they begin after 36 characters, and the second line of a text is indented to the
  // same place. The default follows the last line. Defaults of false and "" are left out.
  EXPECT_EQ(flags.FlagUsages(),
            "  -a, --alpha                       Zero defaults are not shown.\n"
            "  -c, --count int                   Int default. (default 600)\n"
            "      --long-without-short string   Text option without a short name.\n"
            "      --yes                         Line one\n"
            "                                    line two (default true)\n"
            "  -z, --zeta string                 Quoted default. (default \"say \\\"hi\\\"\")\n");
  EXPECT_EQ(FlagSet().FlagUsages(), "");
}

}  // namespace
