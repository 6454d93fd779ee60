/*
 * Keeps a replaceable source for each default stream and asks it again on every call, so a source
 * may hand out a different stream each time.
 */
#include "framework/commandline/streams.h"

#include <utility>

#include "framework/ondrela/terminal/output.h"

namespace commandline {
namespace {

// A static inside the function is built on first use, whatever the order of static initialisation.
std::function<std::ostream&()>& OutSource() {
  static std::function<std::ostream&()> source;
  return source;
}

std::function<std::ostream&()>& ErrSource() {
  static std::function<std::ostream&()> source;
  return source;
}

}  // namespace

std::ostream& DefaultOut() { return OutSource() ? OutSource()() : terminal::Output(); }

std::ostream& DefaultErr() { return ErrSource() ? ErrSource()() : terminal::ErrOutput(); }

void SetDefaultStreams(std::function<std::ostream&()> out, std::function<std::ostream&()> err) {
  OutSource() = std::move(out);
  ErrSource() = std::move(err);
}

}  // namespace commandline
