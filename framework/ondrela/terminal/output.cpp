#include "framework/ondrela/terminal/output.h"

#include <iostream>

namespace terminal {
namespace {

std::ostream* out_stream = nullptr;
std::ostream* err_stream = nullptr;

}  // namespace

std::ostream& Output() { return out_stream != nullptr ? *out_stream : std::cout; }
std::ostream& ErrOutput() { return err_stream != nullptr ? *err_stream : std::cerr; }

void SetOutput(std::ostream* out) { out_stream = out; }
void SetErrOutput(std::ostream* err) { err_stream = err; }

}  // namespace terminal
