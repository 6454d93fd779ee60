/*
 * Recognises language tags in locale texts and picks plural categories for integer counts, both
 * from one table of language codes. A tag is normalised first and then looked up with its trailing
 * parts cut away until a code matches. For parsing, the lookup merely decides whether a part is
 * kept; for plurals, the rule it finds selects the arithmetic applied to the count.
 */
#include "framework/i18n/language.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "framework/common/text/text.h"

namespace i18n {
namespace {

// How a language picks its plural form for an integer count.
enum class Rule {
  kOtherOnly,    // no plural distinction (ja, ko, zh, ...)
  kOneIsOne,     // one: 1 (en, de, it, es, ...)
  kZeroAndOne,   // one: 0 and 1 (fr, pt, ...)
  kEastSlavic,   // one: 1, 21, ...; few: 2-4, 22-24, ...; many: the rest (ru, uk, be)
  kPolish,       // one: 1; few: 2-4, 22-24, ...; many: the rest
  kCzech,        // one: 1; few: 2-4; other: the rest (cs, sk)
};

// The code must be lower case, because lookups compare it byte for byte with normalised tags.
struct Language {
  std::string_view code;
  Rule rule;
};

// Sorted by code for binary search.
constexpr Language kLanguages[] = {
    {"af", Rule::kOneIsOne},   {"am", Rule::kZeroAndOne}, {"az", Rule::kOneIsOne},
    {"be", Rule::kEastSlavic}, {"bg", Rule::kOneIsOne},   {"bm", Rule::kOtherOnly},
    {"bn", Rule::kZeroAndOne}, {"bo", Rule::kOtherOnly},  {"ca", Rule::kOneIsOne},
    {"cs", Rule::kCzech},      {"da", Rule::kOneIsOne},   {"de", Rule::kOneIsOne},
    {"dz", Rule::kOtherOnly},  {"el", Rule::kOneIsOne},   {"en", Rule::kOneIsOne},
    {"eo", Rule::kOneIsOne},   {"es", Rule::kOneIsOne},   {"et", Rule::kOneIsOne},
    {"eu", Rule::kOneIsOne},   {"fa", Rule::kZeroAndOne}, {"fi", Rule::kOneIsOne},
    {"fil", Rule::kOneIsOne},  {"fo", Rule::kOneIsOne},   {"fr", Rule::kZeroAndOne},
    {"fy", Rule::kOneIsOne},   {"gl", Rule::kOneIsOne},   {"gu", Rule::kZeroAndOne},
    {"ha", Rule::kOneIsOne},   {"hi", Rule::kZeroAndOne}, {"hu", Rule::kOneIsOne},
    {"hy", Rule::kZeroAndOne}, {"id", Rule::kOtherOnly},  {"ig", Rule::kOtherOnly},
    {"is", Rule::kOneIsOne},   {"it", Rule::kOneIsOne},   {"ja", Rule::kOtherOnly},
    {"jv", Rule::kOtherOnly},  {"ka", Rule::kOneIsOne},   {"kk", Rule::kOneIsOne},
    {"km", Rule::kOtherOnly},  {"kn", Rule::kZeroAndOne}, {"ko", Rule::kOtherOnly},
    {"ky", Rule::kOneIsOne},   {"lb", Rule::kOneIsOne},   {"lo", Rule::kOtherOnly},
    {"ml", Rule::kOneIsOne},   {"mn", Rule::kOneIsOne},   {"mr", Rule::kOneIsOne},
    {"ms", Rule::kOtherOnly},  {"my", Rule::kOtherOnly},  {"nb", Rule::kOneIsOne},
    {"ne", Rule::kOneIsOne},   {"nl", Rule::kOneIsOne},   {"nn", Rule::kOneIsOne},
    {"no", Rule::kOneIsOne},   {"or", Rule::kOneIsOne},   {"pa", Rule::kZeroAndOne},
    {"pl", Rule::kPolish},     {"ps", Rule::kOneIsOne},   {"pt", Rule::kZeroAndOne},
    {"ru", Rule::kEastSlavic}, {"sk", Rule::kCzech},      {"so", Rule::kOneIsOne},
    {"sq", Rule::kOneIsOne},   {"sv", Rule::kOneIsOne},   {"sw", Rule::kOneIsOne},
    {"ta", Rule::kOneIsOne},   {"te", Rule::kOneIsOne},   {"th", Rule::kOtherOnly},
    {"tk", Rule::kOneIsOne},   {"to", Rule::kOtherOnly},  {"tr", Rule::kOneIsOne},
    {"uk", Rule::kEastSlavic}, {"ur", Rule::kOneIsOne},   {"uz", Rule::kOneIsOne},
    {"vi", Rule::kOtherOnly},  {"wo", Rule::kOtherOnly},  {"yo", Rule::kOtherOnly},
    {"yue", Rule::kOtherOnly}, {"zh", Rule::kOtherOnly},  {"zu", Rule::kZeroAndOne},
};

// Stops the build if an entry is added out of order, which would make the binary search miss codes
// that are present.
static_assert(std::is_sorted(std::begin(kLanguages), std::end(kLanguages),
                             [](const Language& a, const Language& b) { return a.code < b.code; }));

std::optional<Rule> ruleOf(std::string_view code) {
  auto it = std::lower_bound(std::begin(kLanguages), std::end(kLanguages), code,
                             [](const Language& l, std::string_view c) { return l.code < c; });
  // lower_bound gives the first code not less than the one sought, so equality must be checked:
  // "xx" lands on "yo" and is rejected.
  if (it == std::end(kLanguages) || it->code != code) return std::nullopt;
  return it->rule;
}

// The rule of a normalised tag: looked up whole, then with trailing "-" parts cut one by one.
std::optional<Rule> ruleOfTag(std::string_view tag) {
  // For example "zh-hant-tw" is tried whole, then as "zh-hant", then as "zh", which matches. Each
  // round shortens the tag, so the loop ends; an empty tag matches nothing.
  for (;;) {
    if (auto rule = ruleOf(tag)) return rule;
    auto dash = tag.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    tag = tag.substr(0, dash);
  }
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  auto first = s.find_first_not_of(kSpace);
  // A blank part becomes an empty view, which no language code matches, so ParseLanguageTags drops
  // it.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string_view PluralFormName(PluralForm form) {
  switch (form) {
    case PluralForm::kZero: return "zero";
    case PluralForm::kOne: return "one";
    case PluralForm::kTwo: return "two";
    case PluralForm::kFew: return "few";
    case PluralForm::kMany: return "many";
    case PluralForm::kOther: break;
  }
  // Placed after the switch so that a value outside the enumeration also gets a valid key.
  return "other";
}

std::string NormalizeTag(std::string_view tag) {
  std::string out = text::ToLowerASCII(tag);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<std::string> ParseLanguageTags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  // The index runs one past the last character so that the end of the text closes the final part.
  // "de-AT, en;q=0.8" splits into "de-at", "en", "q=0" and "8", of which the first two are kept.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != '.') continue;
    std::string tag = NormalizeTag(trimSpace(text.substr(start, i - start)));
    start = i + 1;
    if (!ruleOfTag(tag)) continue;
    // The full tag is kept, not the code that matched, so "de" and "de-at" count as different
    // tags. A linear search preserves the order of first occurrence.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

PluralForm PluralFormFor(std::string_view tag, std::string_view count) {
  // Normalising here lets callers pass "de_DE" as well as "de-de".
  auto rule = ruleOfTag(NormalizeTag(tag));
  long long n = 0;
  auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  // The entire text must be consumed: "1.5" stops at the point and gives kOther, as do an empty
  // text and a number too large for long long.
  if (!rule || ec != std::errc() || end != count.data() + count.size()) return PluralForm::kOther;
  // The rules work on the magnitude, so -1 counts as 1. Negating in unsigned arithmetic keeps the
  // smallest long long well defined, whose magnitude does not fit the signed type.
  unsigned long long i = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
  auto mod10 = i % 10, mod100 = i % 100;
  // Numbers ending in 12 to 14 do not take the "few" form although their last digit is 2 to 4: 12
  // and 112 are many, 22 is few.
  bool teen = mod100 >= 12 && mod100 <= 14;
  switch (*rule) {
    case Rule::kOtherOnly: return PluralForm::kOther;
    case Rule::kOneIsOne: return i == 1 ? PluralForm::kOne : PluralForm::kOther;
    case Rule::kZeroAndOne: return i <= 1 ? PluralForm::kOne : PluralForm::kOther;
    case Rule::kEastSlavic:
      // 21 and 101 are one, while 11 and 111 go on to many.
      if (mod10 == 1 && mod100 != 11) return PluralForm::kOne;
      if (mod10 >= 2 && mod10 <= 4 && !teen) return PluralForm::kFew;
      return PluralForm::kMany;
    case Rule::kPolish:
      // Here the whole number must be 1, unlike the East Slavic rule: 21 is many.
      if (i == 1) return PluralForm::kOne;
      if (mod10 >= 2 && mod10 <= 4 && !teen) return PluralForm::kFew;
      return PluralForm::kMany;
    case Rule::kCzech:
      if (i == 1) return PluralForm::kOne;
      // The range is tested on the whole number, not its last digit, so 22 is other.
      if (i >= 2 && i <= 4) return PluralForm::kFew;
      return PluralForm::kOther;
  }
  return PluralForm::kOther;
}

}  // namespace i18n
