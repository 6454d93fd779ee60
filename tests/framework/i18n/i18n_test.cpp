#include "framework/i18n/i18n.h"

#include <gtest/gtest.h>

namespace {

TEST(T, EnglishUntilReplaced) {
  EXPECT_EQ(i18n::T("FAILED"), "FAILED");
  EXPECT_EQ(i18n::T("Please enter a number between 1 to {{.Count}}.", {{"Count", "3"}}),
            "Please enter a number between 1 to 3.");
  EXPECT_EQ(i18n::T("Not a catalogue id {{.X}}", {{"X", "1"}}), "Not a catalogue id {{.X}}");

  i18n::SetT(i18n::Tfunc({"fr_FR"}));
  EXPECT_EQ(i18n::T("FAILED"), "ÉCHEC");
  EXPECT_EQ(i18n::T("OK"), "OK");
  i18n::SetT(nullptr);
  EXPECT_EQ(i18n::T("Elapsed:"), "Elapsed:");
}

}  // namespace
