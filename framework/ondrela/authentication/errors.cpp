/*
 * Turns the three kinds of token failure into translated text and then into a veyra::Error. Each
 * ToError calls its own Error and pairs that text with the matching ondrela::ErrorKind, so callers
 * can branch on the kind without parsing the message.
 */
#include "framework/ondrela/authentication/errors.h"

#include "framework/i18n/i18n.h"

namespace authentication {

std::string InvalidTokenError::Error() const { return i18n::T("Invalid token: ") + Description; }
veyra::Error InvalidTokenError::ToError() const {
  return {Error(), ondrela::ErrorKind::InvalidTokenError};
}

std::string ServerError::Error() const {
  // The names in the map must match the placeholders in the template, and a translation must keep
  // those placeholders too.
  return i18n::T(
      "Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: "
      "{{.Message}}",
      {{"StatusCode", std::to_string(StatusCode)},
       {"ErrorCode", ErrorCode},
       {"Message", Description}});
}
veyra::Error ServerError::ToError() const { return {Error(), ondrela::ErrorKind::ServerError}; }

std::string ExternalAuthenticationError::Error() const {
  return i18n::T(
      "External authentication failed. Error code: {{.ErrorCode}}, message: {{.Message}}",
      {{"ErrorCode", ErrorCode}, {"Message", ErrorMessage}});
}
veyra::Error ExternalAuthenticationError::ToError() const {
  return {Error(), ondrela::ErrorKind::ExternalAuthenticationError};
}

}  // namespace authentication
