/*
 * Wraps a writer function as a Logger, and supplies a writer that prints to the terminal's output.
 */
#include "veyra-client/logger.h"

#include <utility>

#include "framework/ondrela/terminal/output.h"

namespace vy {
namespace {

class WriterLogger final : public Logger {
 public:
  explicit WriterLogger(LogWriter writer) : writer(std::move(writer)) {}
  void Info(const std::vector<std::string>& values) override {
    // Calling an empty std::function throws, so a logger built without a writer ignores its
    // values.
    if (writer) writer(values);
  }

 private:
  LogWriter writer;
};

}  // namespace

std::shared_ptr<Logger> NewLogger(LogWriter writer) {
  return std::make_shared<WriterLogger>(std::move(writer));
}

void WriteLineToStdout(const std::vector<std::string>& values) {
  std::string line;
  // "a" and "b" give "a b"; an empty list still prints a newline.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ' ';
    line += values[i];
  }
  line += '\n';
  terminal::Output() << line << std::flush;
}

}  // namespace vy
