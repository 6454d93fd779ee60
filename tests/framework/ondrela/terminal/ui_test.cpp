/*
 * Exercises the terminal UI: which stream each kind of message goes to, the translation of status
 * words, and the escaping of control characters on a terminal. NewUI writes to the streams it is
 * given, while NewStdUI goes through the terminal's output and error streams, which the tests
 * redirect. The redirections, the translator and the terminal override are process-wide, so each
 * is undone before the test ends, and the redirections also because they point at local streams.
 */
#include "framework/ondrela/terminal/ui.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "framework/i18n/i18n.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"

namespace {

TEST(UI, StatusLinesGoToTheirStreams) {
  terminal::ScopedColors on(true);
  std::istringstream in;
  std::ostringstream out, err;
  auto ui = terminal::NewUI(in, out, err);

  // The percent sign and braces must come out as typed: Say treats its argument as text, not as a
  // format.
  ui->Say("Listing keys... 100% {not a format}");
  ui->Ok();
  ui->Warn("careful");
  // Failed writes the status word, the message and a blank line to the error stream; Error writes
  // its message alone. Warn, above, belongs to normal output.
  ui->Failed("Key not found");
  ui->Error("plain");
  EXPECT_EQ(out.str(),
            "Listing keys... 100% {not a format}\n"
            "\x1B[32;1mOK\x1B[0m\n"
            "\x1B[35;1mcareful\x1B[0m\n");
  EXPECT_EQ(err.str(), "\x1B[31;1mFAILED\x1B[0m\nKey not found\n\nplain\n");
  EXPECT_EQ(&ui->Writer(), &out);
}

TEST(UI, StatusWordsAreTranslated) {
  terminal::ScopedColors off(false);
  std::istringstream in;
  std::ostringstream out, err;
  auto ui = terminal::NewUI(in, out, err);
  // The translator changes the words Ok and Failed supply themselves, so FAILED becomes ERROR,
  // while the caller's "x" is printed as given.
  i18n::SetT(i18n::Tfunc({"es_ES"}));
  ui->Ok();
  ui->Failed("x");
  i18n::SetT(nullptr);
  EXPECT_EQ(out.str(), "Aceptar\n");
  EXPECT_EQ(err.str(), "ERROR\nx\n\n");
}

TEST(UI, StdUIWritesThroughTheTerminalStreams) {
  terminal::ScopedColors off(false);
  std::ostringstream out, err;
  terminal::SetOutput(&out);
  terminal::SetErrOutput(&err);
  auto ui = terminal::NewStdUI();
  auto table = ui->Table({"Key ID", "Key Name"});
  table->Add({"ab", "Key1"});
  table->Print();
  ui->Error("e");
  // A null pointer sends output back to the standard stream, as the last check confirms. The
  // strings in `out` and `err` remain readable.
  terminal::SetOutput(nullptr);
  terminal::SetErrOutput(nullptr);
  EXPECT_EQ(out.str(), "Key ID   Key Name   \nab       Key1   \n");
  EXPECT_EQ(err.str(), "e\n");
  EXPECT_EQ(&terminal::Output(), &std::cout);
}

}  // namespace

// Standard output and error as a terminal: text from outside is shown, never obeyed, whatever
// the colour setting, and only our own colour sequences reach the terminal; the same bytes to
// a pipe or a file stay as they are.
TEST(UI, TerminalStreamsEscapeControlCharacters) {
  // A window title, a clear screen, hidden text and a right-to-left override.
  const std::string hostile = "evil\x1b]0;pwned\a\x1b[2J\x1b[8mhid\xe2\x80\xae";
  const std::string shown = "evil\\x1b]0;pwned\\x07\\x1b[2J\\x1b[8mhid\\u202e";
  std::ostringstream out, err;
  // Swaps the buffers under the standard streams instead of calling SetOutput, so that the text
  // takes the same way through the terminal streams as real output.
  std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
  for (bool terminal_streams : {true, false}) {
    // Escaping must depend on the terminal alone, so both colour settings are tried with each kind
    // of stream.
    for (bool colours : {true, false}) {
      SCOPED_TRACE(std::string(terminal_streams ? "terminal" : "pipe") +
                   (colours ? ", colours" : ", no colours"));
      out.str("");
      err.str("");
      terminal::SetTerminalSupportsColors(terminal_streams);
      {
        terminal::ScopedColors on(colours);
        auto ui = terminal::NewStdUI();
        EXPECT_EQ(terminal::IsTerminal(ui->Writer()), terminal_streams);
        auto table = ui->Table({"Key ID", "Key Name"});
        // The text appears in both columns, since the first is coloured and padded and the last is
        // neither.
        table->Add({"ab", hostile});
        table->Add({hostile, "k"});
        table->Print();
        ui->Failed("Not Found: " + hostile);
        // Pushes out whatever the stream still holds before the text is compared.
        terminal::Output().flush();
      }
      // Expects plain sequences without the process's mark, so the terminal case also proves that
      // the mark was removed on the way out.
      const auto in = [colours](const char* codes, const std::string& text) {
        return colours ? "\x1b[" + std::string(codes) + "m" + text + "\x1b[0m" : text;
      };
      // With 43 columns for the first column, "Key ID" is followed by 37 + 3 spaces and "ab" by 41
      // + 3.
      if (terminal_streams) {
        // Columns line up with the escaped text; the table's own colours stay.
        EXPECT_EQ(out.str(), in("1", "Key ID") + std::string(shown.size() - 6, ' ') + "   " +
                                 in("1", "Key Name") + "   \n" + in("36;1", "ab") +
                                 std::string(shown.size() - 2, ' ') + "   " + shown + "   \n" +
                                 in("36;1", shown) + "   k   \n");
        EXPECT_EQ(err.str(), in("31;1", "FAILED") + "\nNot Found: " + shown + "\n\n");
      } else {
        // For a pipe only the raw bytes of the cell and the gaps around it are checked, not the
        // width of the first column.
        EXPECT_NE(out.str().find("   " + hostile + "   \n"), std::string::npos) << out.str();
        EXPECT_EQ(err.str(), in("31;1", "FAILED") + "\nNot Found: " + hostile + "\n\n");
      }
    }
  }
  terminal::SetTerminalSupportsColors(std::nullopt);
  // Must happen before `out` and `err` are destroyed, or the standard streams would be left with
  // dangling buffers.
  std::cout.rdbuf(saved_out);
  std::cerr.rdbuf(saved_err);
}
