// Choosing a built-in catalogue for a locale text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"
#include "framework/i18n/bundle.h"
#include "framework/i18n/i18n.h"

namespace i18n {

/// The built-in English catalogue, loaded first in every run.
inline constexpr std::string_view kEnglishCatalogue = "i18n/resources/en_US.all.json";

/// Normalised locale ("de-de", "zh-hans") to the built-in catalogue's file name.
std::map<std::string, std::string> supportedLocales();

/// "_" becomes "-", then everything lower case: "zh_Hans" -> "zh-hans".
std::string normalizeLocale(std::string_view locale);

/// Loads the built-in catalogue `name` into `bundle`.
veyra::Result<> loadAsset(Bundle& bundle, std::string_view name);

/// Tfunc over a given bundle: decompresses English (if not yet loaded) and at most the one
/// catalogue that matches. The function refers to `bundle`, which must outlive it.
TranslateFunc tfuncWith(Bundle& bundle, const std::vector<std::string>& sources);

}  // namespace i18n
