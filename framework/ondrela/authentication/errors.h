// Typed errors of the token client. Each becomes a veyra::Error whose kind (ondrela::ErrorKind)
// names the type and whose text is translated by i18n::T when the error is made.
#pragma once

#include <string>

#include "framework/common/error.h"
#include "framework/ondrela/error_kind.h"

namespace authentication {

/// The token was rejected.
struct InvalidTokenError {
  std::string Description;
  /// T("Invalid token: ") followed by the description.
  std::string Error() const;
  veyra::Error ToError() const;
};

/// Any other error that the token service named.
struct ServerError {
  long StatusCode = 0;
  std::string ErrorCode;
  std::string Description;
  /// "Remote server error. Status code: ..., error code: ..., message: ..." (translated).
  std::string Error() const;
  veyra::Error ToError() const;
};

/// An external identity provider refused the sign-in.
struct ExternalAuthenticationError {
  std::string ErrorCode;
  std::string ErrorMessage;
  /// "External authentication failed. Error code: ..., message: ..." (translated).
  std::string Error() const;
  veyra::Error ToError() const;
};

}  // namespace authentication
