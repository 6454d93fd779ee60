// The translation bundle: catalogues loaded per language tag, looked up by message id.
//
// Hand-written rather than taken from a library: it needs only the JSON catalogue format, the
// "{{.Name}}" placeholders and simple plural rules, and must start in microseconds.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"
#include "framework/i18n/i18n.h"

namespace i18n {

/// Catalogues by language tag; safe to share between threads.
class Bundle {
 public:
  /// Adds a catalogue: its language comes from the file name's last element ("de_DE.all.json"
  /// gives de-de), its format from the extension (JSON). Loading a catalogue again merges it.
  veyra::Result<> LoadTranslationFile(std::string_view file_name, std::string_view bytes);

  /// The text of `id` for the language `tag`; `count` picks a plural form and is put into the
  /// data as "Count". An id the language lacks comes back unchanged.
  std::string Translate(std::string_view tag, std::string_view id, const Args& args,
                        std::optional<long long> count = std::nullopt) const;

  /// A translation function fixed to the language `tag`.
  TranslateFunc Tfunc(std::string tag) const;

  /// The language tags loaded so far, sorted.
  std::vector<std::string> LanguageTags() const;

 private:
  // A single text, or texts per plural form ("one", "other", ...).
  struct Translation {
    std::string text;
    std::map<std::string, std::string, std::less<>> forms;
  };

  mutable std::shared_mutex mutex_;
  std::map<std::string, std::map<std::string, Translation, std::less<>>, std::less<>> translations_;
};

/// The process-wide bundle behind T and Tfunc.
Bundle& DefaultBundle();

}  // namespace i18n
