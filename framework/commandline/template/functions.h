// The functions a template can call: or, and, not, eq, ne, lt, le, gt, ge, trim,
// trimRightSpace, trimTrailingWhitespaces, appendIfNotPresent and rpad, with Go's rules for
// their arguments and comparisons.
#pragma once

#include <string>
#include <vector>

#include "framework/commandline/template/values.h"
#include "framework/common/error.h"

namespace commandline::tmpl {

/// Calls the function `name` with `args`; an unknown name or wrong arguments fail.
veyra::Result<Value> CallFunction(const std::string& name, const std::vector<Value>& args);

}  // namespace commandline::tmpl
