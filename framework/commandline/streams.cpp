#include "framework/commandline/streams.h"

#include <iostream>
#include <utility>

namespace commandline {
namespace {

std::function<std::ostream&()>& OutSource() {
  static std::function<std::ostream&()> source;
  return source;
}

std::function<std::ostream&()>& ErrSource() {
  static std::function<std::ostream&()> source;
  return source;
}

}  // namespace

std::ostream& DefaultOut() { return OutSource() ? OutSource()() : std::cout; }

std::ostream& DefaultErr() { return ErrSource() ? ErrSource()() : std::cerr; }

void SetDefaultStreams(std::function<std::ostream&()> out, std::function<std::ostream&()> err) {
  OutSource() = std::move(out);
  ErrSource() = std::move(err);
}

}  // namespace commandline
