// The translation function of the framework's own messages. A message id is the English text of
// the message; catalogues built into the program give its text in the user's language.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace i18n {

/// Data for a message's "{{.Name}}" placeholders, by name.
using Args = std::map<std::string, std::string>;

/// A translation function: message id and placeholder data in, text out.
using TranslateFunc = std::function<std::string(std::string_view id, const Args& args)>;

/// Translates `id` with the process-wide function; English until SetT replaces it. An id that
/// the chosen catalogue lacks comes back unchanged, placeholders unfilled.
std::string T(std::string_view id, const Args& args = {});

/// Replaces the process-wide function (an empty function restores English).
void SetT(TranslateFunc translate);

/// Makes the process-wide function the one Tfunc({locale}) gives, built when T is first called:
/// a run that prints no framework message reads no catalogue.
void SetLocale(std::string locale);

/// A translation function for the first locale text in `sources` that matches a built-in
/// catalogue ("de_DE", "fr_CA.UTF-8", "zh_TW", ...); English when none does.
TranslateFunc Tfunc(const std::vector<std::string>& sources);

}  // namespace i18n
