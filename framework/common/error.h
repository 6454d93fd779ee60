// Error values shared by every layer. Operations that can fail return Result<T>; the command
// layer turns an Error into the user-visible text and exit status.
//
// An error may carry a kind that callers test without parsing the text. Each layer names its
// kinds in an enum class of its own (veyra::ErrorKind below for framework/common,
// ondrela::ErrorKind, plugin::ErrorKind, cmd::ErrorKind) and registers it as a std::error_code
// enum, so this header knows none of the layers above it and `error.kind == X` compares the
// layer as well as the value.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace veyra {

/// An error as a value: the user-visible text and an optional kind (empty: `!error.kind`). The
/// text is plain: the command that prints it adds FAILED, colour and spacing.
struct Error {
  Error() = default;
  Error(std::string message_text, std::error_code kind_code = {})
      : message(std::move(message_text)), kind(kind_code) {}

  std::string message;
  std::error_code kind;
  /// What the layer that made the error knows beyond its kind and that a caller may act on
  /// (the HTTP client tells here how far a failed exchange got); layers that hand the error
  /// on keep it. Empty: nothing more is known.
  std::error_code detail;
};

/// The result of an operation that can fail.
template <class T = void>
using Result = std::expected<T, Error>;

/// Builds the failure side of a Result.
inline std::unexpected<Error> Fail(std::string message, std::error_code kind = {}) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

/// The category of one layer's error kinds: the layer's name, and the kinds' names listed by
/// value from 1 (a layer's enum starts at 1: 0 is no kind). The names only show in test output.
class KindCategory final : public std::error_category {
 public:
  KindCategory(const char* layer, std::span<const char* const> names)
      : layer_(layer), names_(names) {}
  const char* name() const noexcept override { return layer_; }
  std::string message(int value) const override {
    if (value < 1 || static_cast<std::size_t>(value) > names_.size()) return "unknown";
    return names_[static_cast<std::size_t>(value) - 1];
  }

 private:
  const char* layer_;
  std::span<const char* const> names_;
};

/// Error kinds of framework/common.
enum class ErrorKind {
  JSON = 1,              ///< JSON that does not parse or does not fit the record
  Base64,                ///< text that is not standard base64
  Transport,             ///< an HTTP exchange that failed on the way (or a reply body cut short)
  Timeout,               ///< an HTTP exchange that ran out of time
  Canceled,              ///< an exchange whose context was cancelled
  Header,                ///< a request header holding CR, LF or NUL, refused before sending
  Time,                  ///< a time text that is not RFC 3339
  ErrorResponse,         ///< a REST reply whose status is an error
  ErrEmptyResponseBody,  ///< a REST reply without the body that was expected
  Permission,            ///< a file operation the file system refused
  NotFound,              ///< a file that does not exist
  IO,                    ///< any other file system failure
};

/// The error code of a layer's kind: what the layer's make_error_code returns. Each enum type
/// `E` gets one category, named `layer`, whose kinds are named by `names`.
template <class E, std::size_t N>
std::error_code KindCode(E kind, const char* layer, const char* const (&names)[N]) {
  static const KindCategory category(layer, names);
  return {static_cast<int>(kind), category};
}

/// Lets an ErrorKind stand where an error kind is expected.
inline std::error_code make_error_code(ErrorKind kind) {
  static constexpr const char* kNames[] = {"json",       "base64",        "transport",
                                           "timeout",    "canceled",      "header",
                                           "time",       "ErrorResponse", "ErrEmptyResponseBody",
                                           "permission", "not_found",     "io"};
  return KindCode(kind, "common", kNames);
}

/// Thrown only to stop the whole invocation from deep inside the framework when the host's
/// configuration cannot be loaded or saved; caught once at the top, which returns `status`
/// as the process's exit status. Ordinary failures never use it.
struct ProcessExit {
  int status = 1;
};

}  // namespace veyra

template <>
struct std::is_error_code_enum<veyra::ErrorKind> : std::true_type {};
