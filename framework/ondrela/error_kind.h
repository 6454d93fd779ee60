// Error kinds of the platform layer (configuration and authentication), as carried in
// veyra::Error::kind.
#pragma once

#include <system_error>
#include <type_traits>

#include "framework/common/error.h"

namespace ondrela {

/// Error kinds of framework/ondrela.
enum class ErrorKind {
  Lock = 1,                     ///< the session lock could not be opened, taken or waited for
  InvalidTokenError,            ///< authentication::InvalidTokenError
  ServerError,                  ///< authentication::ServerError
  ExternalAuthenticationError,  ///< authentication::ExternalAuthenticationError
};

/// Lets an ErrorKind stand where an error kind is expected.
inline std::error_code make_error_code(ErrorKind kind) {
  static constexpr const char* kNames[] = {"lock", "InvalidTokenError", "ServerError",
                                           "ExternalAuthenticationError"};
  return veyra::KindCode(kind, "ondrela", kNames);
}

}  // namespace ondrela

template <>
struct std::is_error_code_enum<ondrela::ErrorKind> : std::true_type {};
