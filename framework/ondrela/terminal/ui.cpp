#include "framework/ondrela/terminal/ui.h"

#include "framework/common/system/seams.h"
#include "framework/i18n/i18n.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"

namespace terminal {
namespace {

void writeLine(std::ostream& stream, std::string_view message) {
  std::string line(message);
  line += '\n';
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

void TerminalUI::Failed(std::string_view message) {
  Error(FailureColor(i18n::T("FAILED")));
  Error(message);
  Error("");
}

void TerminalUI::Ok() { Say(SuccessColor(i18n::T("OK"))); }

void TerminalUI::Say(std::string_view message) { writeLine(*Out, message); }

std::unique_ptr<terminal::Table> TerminalUI::Table(std::vector<std::string> headers) {
  return std::make_unique<PrintableTable>(*Out, std::move(headers));
}

void TerminalUI::Warn(std::string_view message) { Say(WarningColor(message)); }

void TerminalUI::Error(std::string_view message) { writeLine(*ErrOut, message); }

std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out, std::ostream& err) {
  return std::make_unique<TerminalUI>(in, out, err);
}

std::unique_ptr<UI> NewStdUI() { return NewUI(sys::In(), Output(), ErrOutput()); }

}  // namespace terminal
