// Locale names: the tags of any locale text, the normalised forms and the catalogue lookup.
#include "framework/i18n/language.h"
#include "framework/i18n/locale.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(locale) {
  const auto text = FuzzText(data, size);
  static const auto supported = i18n::supportedLocales();
  for (const auto& tag : i18n::ParseLanguageTags(text)) {
    FUZZ_CHECK(!tag.empty());
    FUZZ_CHECK(i18n::NormalizeTag(tag) == tag);
    (void)i18n::PluralFormFor(tag, "1");
    (void)i18n::PluralFormFor(tag, text);
    (void)supported.count(tag);
  }
  const auto normalised = i18n::normalizeLocale(text);
  FUZZ_CHECK(i18n::normalizeLocale(normalised) == normalised);
  FUZZ_CHECK(i18n::NormalizeTag(text) == normalised);
  return 0;
}
