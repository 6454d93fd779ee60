/*
 * Turns JSON catalogues into per-language maps from message id to text and answers lookups from
 * them. Loading builds and checks a whole catalogue in a local map before merging it under an
 * exclusive lock. A lookup copies the chosen text under a shared lock and fills placeholders after
 * releasing it. When the catalogue, the id or a usable text is absent, the id itself is the
 * answer.
 */
#include "framework/i18n/bundle.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "framework/i18n/language.h"
#include "framework/i18n/template.h"

namespace i18n {

// For "i18n/resources/en_US.all.json" the base is "en_US.all.json"; of its parts "en-us", "all"
// and "json", just the first names a known language, so the catalogue goes under "en-us".
veyra::Result<> Bundle::LoadTranslationFile(std::string_view file_name, std::string_view bytes) {
  auto slash = file_name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  auto tags = ParseLanguageTags(base);
  if (tags.empty()) return veyra::Fail(fmt::format("no language found in \"{}\"", base));
  if (tags.size() > 1) {
    return veyra::Fail(fmt::format("multiple languages found in filename \"{}\": [{}]; expected one",
                                   base, fmt::join(tags, " ")));
  }
  auto dot = base.find_last_of('.');
  std::string_view format = dot == std::string_view::npos ? "" : base.substr(dot + 1);
  if (format != "json") return veyra::Fail(fmt::format("unsupported file format \"{}\"", format));

  auto doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return veyra::Fail("invalid JSON");
  if (!doc.is_array()) return veyra::Fail("a catalogue must be a JSON array of translations");

  // Entries collect here first, so a bad entry halfway through the array leaves translations_
  // untouched.
  std::map<std::string, Translation, std::less<>> parsed;
  for (const auto& entry : doc) {
    if (!entry.is_object()) return veyra::Fail("a translation must be a JSON object");
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) return veyra::Fail("missing \"id\" key");
    auto text = entry.find("translation");
    if (text == entry.end()) return veyra::Fail("missing \"translation\" key");
    Translation translation;
    if (text->is_string()) {
      translation.text = text->get<std::string>();
    } else if (text->is_object()) {
      for (const auto& [form, value] : text->items()) {
        if (!value.is_string()) return veyra::Fail("a plural form must be text");
        translation.forms[form] = value.get<std::string>();
      }
    } else {
      return veyra::Fail("a translation must be text or an object of plural forms");
    }
    // An id repeated within one file keeps its last translation.
    parsed[id->get<std::string>()] = std::move(translation);
  }

  std::unique_lock lock(mutex_);
  auto& catalogue = translations_[tags.front()];
  // Merging replaces an entry whole: plural forms from an earlier load are not combined with the
  // new ones.
  for (auto& [id, translation] : parsed) catalogue[id] = std::move(translation);
  return {};
}

// The tag is matched exactly against normalised keys: "de_DE" does not find "de-de", and "de-de"
// does not fall back to "de".
std::string Bundle::Translate(std::string_view tag, std::string_view id, const Args& args,
                              std::optional<long long> count) const {
  std::string text;
  {
    std::shared_lock lock(mutex_);
    auto catalogue = translations_.find(tag);
    if (catalogue == translations_.end()) return std::string(id);
    auto entry = catalogue->second.find(id);
    if (entry == catalogue->second.end()) return std::string(id);
    const Translation& translation = entry->second;
    if (translation.forms.empty()) {
      text = translation.text;
    } else {
      // Without a count the "other" form is used. A form the entry lacks also falls back to
      // "other"; if that is missing too, text stays empty and the id is returned below.
      auto form = PluralForm::kOther;
      if (count) form = PluralFormFor(tag, std::to_string(*count));
      auto it = translation.forms.find(PluralFormName(form));
      if (it == translation.forms.end()) it = translation.forms.find("other");
      if (it != translation.forms.end()) text = it->second;
    }
  }

  if (text.find("{{") != std::string::npos) {
    // The copy lets Count override a caller's value of that name without changing the caller's
    // map.
    Args data = args;
    if (count) data["Count"] = std::to_string(*count);
    auto filled = ExecuteTemplate(id, text, data);
    // A template failure becomes the returned text, since this function has no error channel.
    text = filled ? std::move(*filled) : filled.error().message;
  }
  if (text.empty()) return std::string(id);
  return text;
}

TranslateFunc Bundle::Tfunc(std::string tag) const {
  // The function holds a pointer to this bundle, which must outlive it. The catalogue is looked up
  // on each call, so later loads are seen; no count is passed, so plural entries give "other".
  return [this, tag = std::move(tag)](std::string_view id, const Args& args) {
    return Translate(tag, id, args);
  };
}

std::vector<std::string> Bundle::LanguageTags() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> tags;
  for (const auto& [tag, catalogue] : translations_) tags.push_back(tag);
  return tags;
}

Bundle& DefaultBundle() {
  static Bundle bundle;
  return bundle;
}

}  // namespace i18n
