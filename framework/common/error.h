// Error values shared by every layer. Operations that can fail return Result<T>; the command
// layer turns an Error into the user-visible text and exit status.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace veyra {

/// An error as a value: the user-visible text and an optional tag for typed errors
/// (for example "InvalidTokenError") that callers may test without parsing the text.
struct Error {
  Error() = default;
  Error(std::string message_text, std::string kind_tag = {})
      : message(std::move(message_text)), kind(std::move(kind_tag)) {}

  std::string message;
  std::string kind;
};

/// The result of an operation that can fail.
template <class T = void>
using Result = std::expected<T, Error>;

/// Builds the failure side of a Result.
inline std::unexpected<Error> Fail(std::string message, std::string kind = {}) {
  return std::unexpected<Error>(Error{std::move(message), std::move(kind)});
}

/// Thrown only to stop the whole invocation from deep inside the framework when the host's
/// configuration cannot be loaded or saved; caught once at the top, which returns `status`
/// as the process's exit status. Ordinary failures never use it.
struct ProcessExit {
  int status = 1;
};

}  // namespace veyra
