#include "framework/i18n/locale.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

#include "framework/i18n/bindata.h"
#include "framework/i18n/language.h"

namespace i18n {
namespace {

// Region tags of Chinese name the script the region writes in.
std::string chineseScript(std::string tag) {
  if (tag == "zh-cn" || tag == "zh-sg") return "zh-hans";
  if (tag == "zh-hk" || tag == "zh-tw") return "zh-hant";
  return tag;
}

// Every prefix of whole "-" parts, longest first: a-b-c gives a-b-c, a-b, a.
std::vector<std::string> matchingTags(const std::string& tag) {
  std::vector<std::string> prefixes;
  for (std::size_t pos = 0;; ++pos) {
    pos = tag.find('-', pos);
    prefixes.push_back(tag.substr(0, pos));
    if (pos == std::string::npos) break;
  }
  std::sort(prefixes.begin(), prefixes.end());
  std::reverse(prefixes.begin(), prefixes.end());
  return prefixes;
}

}  // namespace

std::string normalizeLocale(std::string_view locale) { return NormalizeTag(locale); }

std::map<std::string, std::string> supportedLocales() {
  std::map<std::string, std::string> locales;
  constexpr std::string_view kSuffix = ".all.json";
  for (const auto& name : AssetNames()) {
    std::string_view base = name;
    if (auto slash = base.find_last_of('/'); slash != std::string_view::npos) {
      base = base.substr(slash + 1);
    }
    if (base.ends_with(kSuffix)) base.remove_suffix(kSuffix.size());
    locales[normalizeLocale(base)] = name;
  }
  return locales;
}

veyra::Result<> loadAsset(Bundle& bundle, std::string_view name) {
  auto bytes = Asset(name);
  if (!bytes) {
    return veyra::Fail(fmt::format("Could not load asset '{}': {}", name, bytes.error().message));
  }
  if (auto loaded = bundle.LoadTranslationFile(name, *bytes); !loaded) {
    return veyra::Fail(
        fmt::format("Could not load translations '{}': {}", name, loaded.error().message));
  }
  return {};
}

TranslateFunc tfuncWith(Bundle& bundle, const std::vector<std::string>& sources) {
  // The catalogues are part of the program, so a failure here means a broken build. It is
  // reported, and the run goes on with untranslated ids rather than dying over a message text.
  auto load = [&bundle](std::string_view name) {
    auto loaded = loadAsset(bundle, name);
    if (!loaded) std::cerr << loaded.error().message << "\n";
    return loaded.has_value();
  };

  auto tags = bundle.LanguageTags();
  if (std::find(tags.begin(), tags.end(), "en-us") == tags.end()) load(kEnglishCatalogue);
  TranslateFunc english = bundle.Tfunc("en-us");

  auto supported = supportedLocales();
  for (const auto& source : sources) {
    if (source.empty()) continue;
    if (source == "en_US") return english;
    for (const auto& tag : ParseLanguageTags(source)) {
      for (const auto& match : matchingTags(chineseScript(tag))) {
        for (const auto& [locale, file] : supported) {
          if (!locale.starts_with(match)) continue;
          if (!load(file)) return english;
          return bundle.Tfunc(locale);
        }
      }
    }
  }
  return english;
}

}  // namespace i18n
