// Where the traffic dump writes: a small logging interface and its built-in implementation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vy {

/// Receives the dump's lines; each value arrives in its text form.
class Logger {
 public:
  virtual ~Logger() = default;
  /// Logs the values (the built-in logger writes them as one line, separated by spaces).
  virtual void Info(const std::vector<std::string>& values) = 0;
};

/// The function a built-in logger hands its values to.
using LogWriter = std::function<void(const std::vector<std::string>&)>;

/// A logger that passes the values of every Info call to `writer` unchanged.
std::shared_ptr<Logger> NewLogger(LogWriter writer);

/// The writer of the default logger: the values on the terminal's output stream (standard
/// output unless redirected), separated by single spaces, with a newline at the end.
void WriteLineToStdout(const std::vector<std::string>& values);

}  // namespace vy
