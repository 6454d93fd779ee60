/*
 * Compares table output byte for byte. NewTable binds a table to a stream, Add queues rows, and
 * Print measures them and writes those not yet printed, with the header on the first call only. A
 * cell is padded to the widest visible text in its column and followed by three spaces; the last
 * column gets just the three spaces. Widths depend on the process-wide East Asian mode, so the
 * fixture sets it before each test and releases it afterwards.
 */
#include "framework/ondrela/terminal/table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/width.h"

namespace {

// Fixes the colour switch and the East Asian mode for one test.
class TableTest : public ::testing::Test {
 protected:
  // Without a fixed mode, the width of ambiguous characters could vary with the locale variables
  // of the machine. Each test picks its own colour switch with a ScopedColors.
  TableTest() { terminal::SetEastAsianWidthMode(false); }
  ~TableTest() override { terminal::SetEastAsianWidthMode(std::nullopt); }

  std::ostringstream out;
};

// Macros rather than constants, because adjacent string literals join at compile time and the
// expected rows can then be written in one piece.
#define B "\x1B[1m"      // header: bold
#define C "\x1B[36;1m"   // first column: cyan, bold
#define R "\x1B[0m"      // reset

TEST_F(TableTest, ColumnsPadToTheWidestCell) {
  terminal::ScopedColors off(false);
  // "Key ID" is 6 wide, so "ab" is followed by 4 spaces of padding and 3 of gap. "Key1" is in the
  // last column and gets only the gap.
  auto table = terminal::NewTable(out, {"Key ID", "Key Name"});
  table.Add("ab", "Key1");
  table.Print();
  EXPECT_EQ(out.str(),
            "Key ID   Key Name   \n"
            "ab       Key1   \n");
}

TEST_F(TableTest, ColoursWrapHeadersAndFirstColumnButDoNotCountInWidths) {
  terminal::ScopedColors on(true);
  auto table = terminal::NewTable(out, {"ID", "Name", "State"});
  table.Add("abcdef", "x", "Active");
  // This cell brings its own colour and still counts as 9 columns, so the header "Name" is
  // followed by 5 + 3 spaces.
  table.Add("a", terminal::SuccessColor("long name"), "");
  table.Print();
  EXPECT_EQ(out.str(),
            B "ID" R "       " B "Name" R "        " B "State" R "   \n"
            C "abcdef" R "   x           Active   \n"
            C "a" R "        \x1B[32;1mlong name\x1B[0m   " "   \n");
}

TEST_F(TableTest, ColouredCellPadsByVisibleWidthWithColoursOff) {
  terminal::ScopedColors off(false);
  auto table = terminal::NewTable(out, {"A", "B"});
  // The switch governs the colours the table adds, not those already in a cell. "red" counts as 3
  // against 6 for "green!", so 3 + 3 spaces follow it.
  table.Add("\x1B[31;1mred\x1B[0m", "x");
  table.Add("green!", "y");
  table.Print();
  EXPECT_EQ(out.str(),
            "A        B   \n"
            "\x1B[31;1mred\x1B[0m      x   \n"
            "green!   y   \n");
}

TEST_F(TableTest, MultiLineCellSpreadsOverRows) {
  terminal::ScopedColors on(true);
  auto table = terminal::NewTable(out, {"Key", "Policy", "Note"});
  // The second line becomes a row of its own in which the other cells are empty but keep their
  // place: the first is still wrapped in colour codes and followed by 3 + 3 spaces.
  table.Add("k1", "line one\nline 2", "n");
  table.Print();
  EXPECT_EQ(out.str(),
            B "Key" R "   " B "Policy" R "     " B "Note" R "   \n"
            C "k1" R "    line one   n   \n"
            C "" R "      line 2     " "   \n");
}

TEST_F(TableTest, WideCharactersCountTwoColumns) {
  terminal::ScopedColors off(false);
  auto table = terminal::NewTable(out, {"Name", "ID"});
  // Two wide characters fill 4 columns, as "Name" does, while the accented "ete" fills 3 and gets
  // one space of padding.
  table.Add("密钥", "1");
  table.Add("e\u0301te\u0301", "2");  // combining accents take no column
  table.Add("ab", "3");
  table.Print();
  EXPECT_EQ(out.str(),
            "Name   ID   \n"
            "密钥   1   \n"
            "e\u0301te\u0301    2   \n"
            "ab     3   \n");
}

TEST_F(TableTest, AmbiguousCharactersFollowTheEastAsianMode) {
  terminal::ScopedColors off(false);
  // Overrides the mode set by the fixture. Each "…" now counts 2, so the column is 6 wide and
  // "Name" is followed by 2 + 3 spaces.
  terminal::SetEastAsianWidthMode(true);
  auto table = terminal::NewTable(out, {"Name", "ID"});
  table.Add("………", "1");
  table.Print();
  EXPECT_EQ(out.str(),
            "Name     ID   \n"
            "………   1   \n");
}

TEST_F(TableTest, ShortRowsEmptyTablesAndRepeatedPrints) {
  terminal::ScopedColors off(false);
  auto table = terminal::NewTable(out, {"Created", "Expires", "Max"});
  table.Print();
  EXPECT_EQ(out.str(), "Created   Expires   Max   \n");

  // Empties the stream, so that the next comparison sees only what the next Print adds.
  out.str("");
  table.Add("a");
  // The date is 29 characters long, so "a" above is followed by 28 + 3 spaces. Its row ends there:
  // cells that are missing are not filled in.
  table.Add("2020-03-04 15:02:07 +0000 UTC", "b", "c");
  table.Print();
  // The short row's one cell is still padded: it is not in the last column.
  EXPECT_EQ(out.str(),
            "a                               \n"
            "2020-03-04 15:02:07 +0000 UTC   b         c   \n");

  // Widths never shrink; the header is not printed again; only new rows are printed.
  out.str("");
  table.Add("x", "y", "z");
  table.Print();
  EXPECT_EQ(out.str(), "x                               y         z   \n");

  out.str("");
  // A row without cells prints nothing, not even a line break.
  table.Add(std::vector<std::string>{});
  table.Print();
  EXPECT_EQ(out.str(), "");
}

TEST_F(TableTest, ExtraCellsBeyondTheHeaderAreUnpadded) {
  terminal::ScopedColors off(false);
  auto table = terminal::NewTable(out, {"A"});
  // The header fixes the number of measured columns at one; "b" and "c" lie beyond it and are
  // followed by the gap alone.
  table.Add("a", "b", "c");
  table.Print();
  EXPECT_EQ(out.str(), "A   \na   b   c   \n");
}

#undef B
#undef C
#undef R

}  // namespace
