#include "framework/ondrela/terminal/output.h"

#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "framework/common/system/console.h"
#include "framework/common/text/text.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/console.h"

namespace terminal {
namespace {

std::ostream* out_stream = nullptr;
std::ostream* err_stream = nullptr;

// The console behind a standard stream, reached through the system seam.
class StreamConsole : public ConsoleDevice {
 public:
  explicit StreamConsole(sys::Stream stream) : stream_(stream) {}
  std::uint16_t Attributes() override { return sys::ConsoleAttributes(stream_); }
  bool SetAttributes(std::uint16_t attributes) override {
    return sys::SetConsoleAttributes(stream_, attributes);
  }
  bool WriteText(std::string_view utf8) override { return sys::WriteConsoleText(stream_, utf8); }

 private:
  sys::Stream stream_;
};

// Writes to `target` with control characters escaped (a terminal), or with only the mark taken
// out of our colour sequences (a pipe or a file beside a terminal, see OwnColorMark). Text is
// held until a line is complete (or the stream is flushed), so that a sequence split over two
// writes is still seen whole.
class EscapingBuf : public std::streambuf {
 public:
  // The standard stream's buffer is looked up at every write, so that one replaced underneath
  // (as tests do) is followed.
  EscapingBuf(std::ostream& target, bool terminal, ConsoleTranslator* console = nullptr)
      : target_(&target), terminal_(terminal), console_(console) {}
  bool terminal() const { return terminal_; }
  ~EscapingBuf() override { sync(); }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    pending_ += traits_type::to_char_type(ch);
    if (ch == '\n' && !writeLines()) return traits_type::eof();
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    if (std::memchr(s, '\n', static_cast<std::size_t>(n)) != nullptr && !writeLines()) return 0;
    return n;
  }
  int sync() override {
    if (!write(pending_.size())) return -1;
    return target_->rdbuf()->pubsync();
  }

 private:
  bool writeLines() { return write(pending_.rfind('\n') + 1); }
  bool write(std::size_t count) {
    if (count == 0) return true;
    const std::string_view lines = std::string_view(pending_).substr(0, count);
    const std::string out = terminal_ ? text::EscapeControls(lines, OwnColorMark()) : Unmark(lines);
    pending_.erase(0, count);
    if (console_ != nullptr) {
      // What was written to the standard stream directly goes first.
      target_->flush();
      return console_->Write(out);
    }
    const auto size = static_cast<std::streamsize>(out.size());
    return target_->rdbuf()->sputn(out.data(), size) == size;
  }

  std::ostream* target_;
  bool terminal_;
  ConsoleTranslator* console_;
  std::string pending_;
};

// A console that shows colours through attribute changes (Windows): the escaped text goes to the
// console, its colour sequences become attribute changes, and the console's own colours come back
// when the process ends.
struct ConsoleStream {
  ConsoleStream(std::ostream& target, sys::Stream which, bool unbuffered = false)
      : device(which), translator(device), buf(target, true, &translator), stream(&buf) {
    if (unbuffered) stream.setf(std::ios_base::unitbuf);
  }
  ~ConsoleStream() { buf.pubsync(); }
  StreamConsole device;
  ConsoleTranslator translator;
  EscapingBuf buf;
  std::ostream stream;
};

struct EscapingStream {
  EscapingStream(std::ostream& target, bool terminal, bool unbuffered = false)
      : buf(target, terminal), stream(&buf) {
    if (unbuffered) stream.setf(std::ios_base::unitbuf);
  }
  EscapingBuf buf;
  std::ostream stream;
};

}  // namespace

std::ostream& Output() {
  if (out_stream != nullptr) return *out_stream;
  const bool terminal = TerminalSupportsColors();
  // Beside a terminal on standard error, our colour sequences carry the mark (OwnColorMark),
  // which a pipe or a file must not get.
  if (!terminal && !ErrorIsTerminal()) return std::cout;
  if (terminal && sys::IsAttributeConsole(sys::Stream::kOut)) {
    static ConsoleStream console(std::cout, sys::Stream::kOut);
    return console.stream;
  }
  static EscapingStream escaped(std::cout, true), plain(std::cout, false);
  return terminal ? escaped.stream : plain.stream;
}

std::ostream& ErrOutput() {
  if (err_stream != nullptr) return *err_stream;
  const bool terminal = ErrorIsTerminal();
  if (!terminal && !TerminalSupportsColors()) return std::cerr;
  // Like std::cerr: what is written shows at once.
  if (terminal && sys::IsAttributeConsole(sys::Stream::kErr)) {
    static ConsoleStream console(std::cerr, sys::Stream::kErr, true);
    return console.stream;
  }
  static EscapingStream escaped(std::cerr, true, true), plain(std::cerr, false, true);
  return terminal ? escaped.stream : plain.stream;
}

bool IsTerminal(const std::ostream& stream) {
  const auto* buf = dynamic_cast<const EscapingBuf*>(stream.rdbuf());
  return buf != nullptr && buf->terminal();
}

void SetOutput(std::ostream* out) { out_stream = out; }
void SetErrOutput(std::ostream* err) { err_stream = err; }

}  // namespace terminal
