/*
 * Checks the translation of colour sequences into attribute changes, for a console that takes its
 * colours through calls and not in the text. Text given to ConsoleTranslator::Write reaches the
 * device as a series of WriteText and SetAttributes calls, which RecordingConsole logs in one
 * string so that their order can be compared. Ending the translator may change the attributes once
 * more, so the tests that compare the log close its block first.
 */
#include "framework/ondrela/terminal/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ondrela/terminal/colors.h"

namespace {

// A console that records what reaches it: text as it is, each attribute change as "[XX]" in
// hexadecimal.
class RecordingConsole : public terminal::ConsoleDevice {
 public:
  explicit RecordingConsole(std::uint16_t attributes) : attributes_(attributes) {}
  std::uint16_t Attributes() override { return attributes_; }
  bool SetAttributes(std::uint16_t attributes) override {
    // Kept as well as logged, so Attributes reports the last change and a test can check the final
    // colour.
    attributes_ = attributes;
    char hex[8];
    std::snprintf(hex, sizeof hex, "[%02X]", attributes);
    log += hex;
    return true;
  }
  bool WriteText(std::string_view utf8) override {
    log += utf8;
    return true;
  }
  std::string log;

 private:
  std::uint16_t attributes_;
};

// The console's own colours in these cases: grey on blue (0x17).
constexpr std::uint16_t kOwn = 0x17;

TEST(ConsoleTranslator, SequencesBecomeAttributeChangesAndTheOwnColoursReturn) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Console attributes count blue as 1, green 2, red 4 and bright 8, with the background four bits
  // higher, while SGR numbers red 1 and blue 4. So "32;1" on 0x17 keeps the background 0x10 and
  // adds 2 + 8, giving 1A, and "31;1" gives 4 + 8, so 1C. A whole list makes one change.
  const Case cases[] = {
      {"plain text", "no colour\n", "no colour\n"},
      // Bright green keeps the blue background; 0 returns to the console's colours.
      {"success", "\x1B[32;1mSUCCESS\x1B[0m\n", "[1A]SUCCESS[17]\n"},
      {"failure", "\x1B[31;1mFAILED\x1B[0m", "[1C]FAILED[17]"},
      {"command", "use \x1B[33;1mvy list\x1B[0m.", "use [1E]vy list[17]."},
      {"cyan", "\x1B[36;1mkey\x1B[0m", "[1B]key[17]"},
      {"magenta", "\x1B[35;1mwarn\x1B[0m", "[1D]warn[17]"},
      // Bold alone brightens the console's own foreground.
      {"header", "\x1B[1mID\x1B[0m   NAME", "[1F]ID[17]   NAME"},
      {"empty list resets", "\x1B[32mA\x1B[mB", "[12]A[17]B"},
      {"background and defaults", "\x1B[41;30mx\x1B[39;49my", "[40]x[17]y"},
      {"no change, no call", "\x1B[0ma\x1B[22mb", "ab"},
      // Only SGR sequences are taken; anything else is text.
      {"not SGR", "\x1B[2Ja\x1B]0;t\x07", "\x1B[2Ja\x1B]0;t\x07"},
      {"cut short", "a\x1B[32", "a\x1B[32"},
  };
  for (const auto& c : cases) {
    RecordingConsole console(kOwn);
    {
      terminal::ConsoleTranslator translator(console);
      ASSERT_TRUE(translator.Write(c.in)) << c.name;
    }
    EXPECT_EQ(console.log, c.want) << c.name;
    EXPECT_EQ(console.Attributes(), kOwn) << c.name;
  }
}

TEST(ConsoleTranslator, AnUnclosedColourIsUndoneWhenTheTranslatorEnds) {
  RecordingConsole console(kOwn);
  {
    terminal::ConsoleTranslator translator(console);
    ASSERT_TRUE(translator.Write("\x1B[31;1mFAILED"));
    // The colour carries over from the previous Write, so no second attribute change is expected
    // before this text.
    ASSERT_TRUE(translator.Write(" still red\n"));
  }
  // The input holds no reset; the final [17] comes from the translator's end, after the newline.
  EXPECT_EQ(console.log, "[1C]FAILED still red\n[17]");
}

TEST(ConsoleTranslator, TheHelpersSequencesTranslateWhole) {
  terminal::ScopedColors on(true);
  RecordingConsole console(0x07);
  {
    terminal::ConsoleTranslator translator(console);
    ASSERT_TRUE(translator.Write(terminal::SuccessColor("OK") + " " +
                                 terminal::TableContentHeaderColor("k1") + "\n"));
  }
  EXPECT_EQ(console.log, "[0A]OK[07] [0B]k1[07]\n");
}

TEST(ConsoleTranslator, AFailedWriteIsReported) {
  struct Refusing : RecordingConsole {
    Refusing() : RecordingConsole(0x07) {}
    bool WriteText(std::string_view) override { return false; }
  } console;
  terminal::ConsoleTranslator translator(console);
  EXPECT_FALSE(translator.Write("text"));
  // Only text is refused here; the attribute change still succeeds, and that success must not hide
  // the failed text.
  EXPECT_FALSE(translator.Write("\x1B[1mtext"));
}

TEST(EastAsianCodePage, OnlyTheEastAsianPages) {
  for (unsigned page : {932u, 936u, 949u, 950u, 51932u})
    EXPECT_TRUE(terminal::EastAsianCodePage(page)) << page;
  // The whole number must match: 20932 and 54936 end in the accepted 932 and 936 but are refused.
  for (unsigned page : {0u, 437u, 850u, 1252u, 65001u, 20932u, 54936u})
    EXPECT_FALSE(terminal::EastAsianCodePage(page)) << page;
}

}  // namespace
