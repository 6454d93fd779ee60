/*
 * Checks how coloured text is made, marked and stripped, and how the choice to use colours is
 * reached. The helpers follow a process-wide switch, which ScopedColors sets for a test and
 * InitColorSupport sets from the environment, the user's wish and the terminal. The wish and the
 * terminal's answer are process-wide too, so tests that set them clear them at the end, or later
 * tests would inherit them.
 */
#include "framework/ondrela/terminal/colors.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/fake_environment.h"

namespace {

using Vars = std::map<std::string, std::string>;

TEST(Colors, HelpersWrapInTheirSequenceOnlyWhenOn) {
  struct Case {
    std::string (*helper)(std::string_view);
    const char* codes;
  };
  // The codes go between "\x1B[" and "m", so FailureColor must give "\x1B[31;1mSUCCESS\x1B[0m".
  const Case cases[] = {
      {terminal::HeaderColor, "1"},       {terminal::CommandColor, "33;1"},
      {terminal::FailureColor, "31;1"},   {terminal::SuccessColor, "32;1"},
      {terminal::PromptColor, "36;1"},    {terminal::TableContentHeaderColor, "36;1"},
      {terminal::WarningColor, "35;1"},
  };
  for (const auto& c : cases) {
    {
      terminal::ScopedColors on(true);
      EXPECT_EQ(c.helper("SUCCESS"), std::string("\x1B[") + c.codes + "mSUCCESS\x1B[0m");
    }
    terminal::ScopedColors off(false);
    EXPECT_EQ(c.helper("SUCCESS"), "SUCCESS");
  }
}

TEST(Colors, DecolorizeRemovesOnlyShortSgrAndEraseSequences) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A sequence is removed when it has at most two numbers of one or two digits and ends in m, K or
  // a literal "|", as in "\x1B[1|". Anything longer or unfinished stays, including a lone escape
  // character directly before a sequence that is removed.
  const Case cases[] = {
      {"\x1B[32;1mSUCCESS\x1B[0m", "SUCCESS"},
      {"a\x1B[mb\x1B[Kc\x1B[1|d", "abcd"},
      {"\x1B[12;34mx", "x"},
      {"\x1B[123mx", "\x1B[123mx"},       // three digits: not a colour sequence
      {"\x1B[1;mx", "\x1B[1;mx"},         // dangling ";"
      {"\x1B[38;5;200mx", "\x1B[38;5;200mx"},
      {"\x1B\x1B[1mx\x1B[", "\x1Bx\x1B["},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal::Decolorize(c.in), c.want) << c.in;
}

// Beside a terminal, the helpers' sequences carry the process's mark, which the terminal
// streams take out; text from outside cannot make a sequence that looks like ours.
TEST(Colors, BesideATerminalOurSequencesCarryAMarkThatIsTakenOutAgain) {
  terminal::ScopedColors on(true);
  terminal::SetTerminalSupportsColors(false);
  EXPECT_EQ(terminal::OwnColorMark(), "");
  EXPECT_EQ(terminal::FailureColor("FAILED"), "\x1B[31;1mFAILED\x1B[0m");

  terminal::SetTerminalSupportsColors(true);
  // Copied into a string of its own, so the later comparison sets a second call's result against
  // the first.
  const std::string mark(terminal::OwnColorMark());
  EXPECT_EQ(mark.size(), 16u);
  EXPECT_EQ(
      mark.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
      std::string::npos);
  EXPECT_EQ(terminal::OwnColorMark(), mark);  // one per process
  const std::string failed = terminal::FailureColor("FAILED");
  // The mark sits between the escape character and the "[", in the closing reset as well as the
  // opening sequence.
  EXPECT_EQ(failed, "\x1B" + mark + "[31;1mFAILED\x1B" + mark + "[0m");
  // Unmark takes out only the mark. The foreign "\x1B[8m" passes unchanged, and a mark after the
  // last escape character goes even though no "[" follows.
  EXPECT_EQ(terminal::Unmark(failed + ": \x1B[8mhidden\x1B" + mark),
            "\x1B[31;1mFAILED\x1B[0m: \x1B[8mhidden\x1B");
  // Marked and plain sequences are both stripped here, so the result does not depend on where the
  // text came from.
  EXPECT_EQ(terminal::Decolorize(failed + " \x1B[1mx"), "FAILED x");
  terminal::SetTerminalSupportsColors(std::nullopt);
}

TEST(Colors, DecisionFromEnvironmentUserAndTerminal) {
  struct Case {
    Vars env;
    const char* user;
    bool terminal;
    bool want;
  };
  // The order these rows fix: ZORCLOUD_COLOR or ONDRELA_COLOR decides if it is exactly "true" or
  // "false", then the user's wish, then NO_COLOR, then the terminal. Another non-empty value such
  // as "yes" decides nothing itself but still cancels NO_COLOR, so NO_COLOR=1 with "yes" follows
  // the terminal and gives true.
  const Case cases[] = {
      {{}, "", true, true},
      {{}, "", false, false},
      {{{"ZORCLOUD_COLOR", "false"}}, "", true, false},
      {{{"ZORCLOUD_COLOR", "true"}}, "", false, true},
      {{{"ZORCLOUD_COLOR", ""}, {"ONDRELA_COLOR", "false"}}, "", true, false},
      {{{"ONDRELA_COLOR", "true"}}, "", false, true},
      {{{"ZORCLOUD_COLOR", "TRUE"}}, "", false, false},  // case-sensitive
      {{{"ZORCLOUD_COLOR", "FALSE"}}, "", true, true},
      {{{"ZORCLOUD_COLOR", "yes"}}, "", true, true},
      {{}, "false", true, false},
      {{{"ZORCLOUD_COLOR", "true"}}, "false", false, true},
      {{}, "true", false, true},
      {{{"ZORCLOUD_COLOR", "false"}}, "true", true, false},
      {{{"NO_COLOR", "1"}}, "", true, false},
      {{{"NO_COLOR", ""}}, "", true, true},  // an empty NO_COLOR counts as unset
      {{{"NO_COLOR", "1"}, {"ZORCLOUD_COLOR", "true"}}, "", false, true},
      {{{"NO_COLOR", "1"}, {"ZORCLOUD_COLOR", "yes"}}, "", true, true},
      {{{"NO_COLOR", "1"}, {"ONDRELA_COLOR", "true"}}, "", true, true},
      {{{"NO_COLOR", "1"}}, "true", true, true},
  };
  for (const auto& c : cases) {
    sys::FakeEnvironment fake(c.env);
    sys::ScopedEnvironment scope(fake);
    // Both are set on every pass, so no row inherits the answer of the row before.
    terminal::SetUserAskedForColors(c.user);
    terminal::SetTerminalSupportsColors(c.terminal);
    std::string vars;
    for (const auto& [name, value] : c.env) vars += " " + name + "=" + value;
    EXPECT_EQ(terminal::ColorsEnabled(), c.want)
        << "user=" << c.user << " terminal=" << c.terminal << " env:" << vars;
  }
  terminal::SetUserAskedForColors("");
  terminal::SetTerminalSupportsColors(std::nullopt);
}

TEST(Colors, InitColorSupportSetsTheSwitchOnce) {
  // Held for the whole test because InitColorSupport changes the switch that this object puts back
  // at the end.
  terminal::ScopedColors restore(false);
  {
    sys::FakeEnvironment fake(Vars{{"ZORCLOUD_COLOR", "false"}});
    sys::ScopedEnvironment scope(fake);
    terminal::SetTerminalSupportsColors(true);
    terminal::InitColorSupport();
  }
  EXPECT_EQ(terminal::FailureColor("FAILED"), "FAILED");
  {
    sys::FakeEnvironment fake(Vars{{"ZORCLOUD_COLOR", "true"}});
    sys::ScopedEnvironment scope(fake);
    // The terminal says no, so the colour seen below can come only from the variable. It also
    // means the sequence carries no mark.
    terminal::SetTerminalSupportsColors(false);
    terminal::InitColorSupport();
  }
  // The decision holds after the environment changes.
  EXPECT_EQ(terminal::FailureColor("FAILED"), "\x1B[31;1mFAILED\x1B[0m");
  terminal::SetTerminalSupportsColors(std::nullopt);
}

}  // namespace
