// The small terminal UI through which commands print status lines and obtain tables. Messages
// are passed already formatted (fmt::format at the call site) and written literally.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ondrela/terminal/table.h"

namespace terminal {

/// What commands print through. The prompting operations are not offered: no command asks.
class UI {
 public:
  virtual ~UI() = default;
  /// "FAILED" (translated, red), the message and an empty line, on the error stream.
  virtual void Failed(std::string_view message) = 0;
  /// "OK" (translated, green) on its own line.
  virtual void Ok() = 0;
  /// The message and a line feed.
  virtual void Say(std::string_view message) = 0;
  /// A table printing to the output stream.
  virtual std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) = 0;
  /// The message in the warning colour, and a line feed.
  virtual void Warn(std::string_view message) = 0;
  /// The output stream.
  virtual std::ostream& Writer() = 0;
  /// The message and a line feed, on the error stream.
  virtual void Error(std::string_view message) = 0;
};

/// The UI over three streams.
class TerminalUI : public UI {
 public:
  TerminalUI(std::istream& in, std::ostream& out, std::ostream& err)
      : In(&in), Out(&out), ErrOut(&err) {}

  void Failed(std::string_view message) override;
  void Ok() override;
  void Say(std::string_view message) override;
  std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) override;
  void Warn(std::string_view message) override;
  std::ostream& Writer() override { return *Out; }
  void Error(std::string_view message) override;

  std::istream* In;
  std::ostream* Out;
  std::ostream* ErrOut;
};

/// A UI on the given streams.
std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out, std::ostream& err);

/// A UI on standard input, Output() and ErrOutput().
std::unique_ptr<UI> NewStdUI();

}  // namespace terminal
