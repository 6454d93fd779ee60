// Values of base64 options and arguments that name where their text comes from, so that a
// secret need not be typed on the command line, where every local user can read it in the
// process list and the shell keeps it in its history:
//
//   file://PATH    the file's text, less one trailing line feed (or CR LF);
//   fileb://PATH   the file's raw bytes, encoded here in standard base64;
//   -              standard input read to its end, as text like file://.
//
// None of these is valid base64, so no value that was valid before changes meaning; every
// other value is left exactly as typed. The commands replace their values this way before any
// check, and wipe what was read when they are done.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "framework/common/error.h"

namespace cmd {

/// The values that ReadValueForms filled from a file or standard input; each is overwritten
/// with zeros and emptied when this object goes.
class ReadValues {
 public:
  ReadValues() = default;
  ReadValues(ReadValues&& other) noexcept : filled_(std::move(other.filled_)) {
    other.filled_.clear();
  }
  ReadValues(const ReadValues&) = delete;
  ReadValues& operator=(const ReadValues&) = delete;
  ReadValues& operator=(ReadValues&&) = delete;
  ~ReadValues();

  /// Takes `value` into this object's care.
  void Add(std::string* value) { filled_.push_back(value); }

 private:
  std::vector<std::string*> filled_;
};

/// Replaces, in place, each value written as file://PATH, fileb://PATH or "-" with the text it
/// names (null pointers are skipped). Fails before reading anything when more than one value is
/// "-"; a file that cannot be read, or that holds nothing, fails with a text that names the path
/// and never the content. On failure the values read so far are wiped.
veyra::Result<ReadValues> ReadValueForms(std::initializer_list<std::string*> values);

}  // namespace cmd
