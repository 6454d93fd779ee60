#include "framework/ondrela/terminal/ui.h"

#include <gtest/gtest.h>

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

  ui->Say("Listing keys... 100% {not a format}");
  ui->Ok();
  ui->Warn("careful");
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
  terminal::SetOutput(nullptr);
  terminal::SetErrOutput(nullptr);
  EXPECT_EQ(out.str(), "Key ID   Key Name   \nab       Key1   \n");
  EXPECT_EQ(err.str(), "e\n");
  EXPECT_EQ(&terminal::Output(), &std::cout);
}

}  // namespace
