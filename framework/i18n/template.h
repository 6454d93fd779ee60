// Placeholders in message texts: "{{.Name}}" is replaced by the data's value under Name.
//
// Only the field form of the template language is supported; it is the only form our messages
// use, and a full template engine would be far larger than this system needs.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace i18n {

/// Fills every "{{.Name}}" (blanks allowed inside the braces) of `text` from `data`; a name
/// missing from the data gives "<no value>". Other actions and an unclosed "{{" fail.
veyra::Result<std::string> ExecuteTemplate(std::string_view name, std::string_view text,
                                           const std::map<std::string, std::string>& data);

}  // namespace i18n
