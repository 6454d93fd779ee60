// Language tags of locale texts and the plural rules of the languages we know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace i18n {

/// The plural categories a message's forms may be keyed by.
enum class PluralForm { kZero, kOne, kTwo, kFew, kMany, kOther };

/// The key of a plural form in a catalogue ("one", "other", ...).
std::string_view PluralFormName(PluralForm form);

/// Lower-cases `tag` and turns "_" into "-" ("de_DE" -> "de-de").
std::string NormalizeTag(std::string_view tag);

/// The language tags in a locale text such as "fr_CA.UTF-8" or "de-AT, en;q=0.8": the parts
/// between ",", ";" and "." whose language has known plural rules, normalised, first
/// occurrence kept. Parts naming no known language ("UTF-8", "all", "xx") are dropped.
std::vector<std::string> ParseLanguageTags(std::string_view text);

/// The plural form that `count` (decimal text) takes in the language of `tag`; kOther when the
/// language is unknown or the count is not an integer.
PluralForm PluralFormFor(std::string_view tag, std::string_view count);

}  // namespace i18n
