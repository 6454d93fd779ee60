// The text templates in which commands declare their usage and help texts, in the notation of
// Go's text/template, limited to what those templates use: text; {{if}}, {{else}}, {{else if}},
// {{range}}, {{with}} and {{end}}; pipelines with "|"; parenthesised calls; string, integer and
// boolean literals; "{{-" and "-}}" trimming; {{/* comments */}}; the command's values
// (.Name, .Commands, .LocalFlags.FlagUsages, ...); and the functions or, and, not, eq, ne,
// lt, le, gt, ge, trim, trimRightSpace, trimTrailingWhitespaces, appendIfNotPresent, rpad.
#pragma once

#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace commandline {

class Command;

/// Renders `text` with `command` as the starting value; the failure names what went wrong.
veyra::Result<std::string> RenderTemplate(std::string_view text, const Command& command);

}  // namespace commandline
