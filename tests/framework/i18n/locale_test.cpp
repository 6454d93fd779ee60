#include "framework/i18n/locale.h"

#include <gtest/gtest.h>

#include "framework/i18n/language.h"

namespace {

const char kRemoteError[] =
    "Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: "
    "{{.Message}}";

TEST(SupportedLocales, NormalisedNamesToFiles) {
  auto locales = i18n::supportedLocales();
  ASSERT_EQ(locales.size(), 10u);
  EXPECT_EQ(locales.at("de-de"), "i18n/resources/de_DE.all.json");
  EXPECT_EQ(locales.at("zh-hans"), "i18n/resources/zh_Hans.all.json");
  EXPECT_EQ(locales.at("zh-hant"), "i18n/resources/zh_Hant.all.json");
  EXPECT_EQ(i18n::normalizeLocale("zh_Hans_CN"), "zh-hans-cn");
}

TEST(ParseLanguageTags, KeepsKnownLanguagesOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"fr_CA.UTF-8", {"fr-ca"}},
      {"de_DE.all.json", {"de-de"}},
      {" de-AT , en;q=0.8", {"de-at", "en"}},
      {"en_US,en-us", {"en-us"}},
      {"zh_Hant_TW", {"zh-hant-tw"}},
      {"xx_XX", {}},
      {"C.UTF-8", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::ParseLanguageTags(c.text), c.want) << c.text;
}

// Each locale text gets a fresh bundle, so the catalogues it decompressed can be seen.
TEST(Tfunc, ChoosesTheCatalogueAndLoadsNoOther) {
  struct Case {
    const char* locale;
    std::vector<std::string> loaded;  // language tags in the bundle afterwards
    const char* failed;               // the translation of "FAILED"
  };
  const Case cases[] = {
      {"", {"en-us"}, "FAILED"},
      {"en_US", {"en-us"}, "FAILED"},
      {"en_us", {"en-us"}, "FAILED"},
      {"en-GB", {"en-us"}, "FAILED"},
      {"de_DE", {"de-de", "en-us"}, "FEHLGESCHLAGEN"},
      {"de", {"de-de", "en-us"}, "FEHLGESCHLAGEN"},
      {"de-AT", {"de-de", "en-us"}, "FEHLGESCHLAGEN"},
      {"fr_CA.UTF-8", {"en-us", "fr-fr"}, "ÉCHEC"},
      {"zh_CN", {"en-us", "zh-hans"}, "失败"},
      {"zh_SG", {"en-us", "zh-hans"}, "失败"},
      {"zh_TW", {"en-us", "zh-hant"}, "失敗"},
      {"zh_HK.UTF-8", {"en-us", "zh-hant"}, "失敗"},
      {"pt_PT", {"en-us", "pt-br"}, "FALHA"},
      {"ja_JP", {"en-us", "ja-jp"}, "失敗"},
      {"ko_KR", {"en-us", "ko-kr"}, "실패"},
      {"es_MX", {"en-us", "es-es"}, "ERROR"},
      {"it", {"en-us", "it-it"}, "NON RIUSCITO"},
      {"xx", {"en-us"}, "FAILED"},
      {"UTF-8", {"en-us"}, "FAILED"},
  };
  for (const auto& c : cases) {
    i18n::Bundle bundle;
    auto translate = i18n::tfuncWith(bundle, {c.locale});
    EXPECT_EQ(translate("FAILED", {}), c.failed) << c.locale;
    EXPECT_EQ(bundle.LanguageTags(), c.loaded) << c.locale;
  }
}

TEST(Tfunc, BareChineseTakesOneOfTheTwoScripts) {
  i18n::Bundle bundle;
  auto failed = i18n::tfuncWith(bundle, {"zh"})("FAILED", {});
  EXPECT_TRUE(failed == "失败" || failed == "失敗") << failed;
  EXPECT_EQ(bundle.LanguageTags().size(), 2u);
}

TEST(Tfunc, FirstMatchingSourceWins) {
  i18n::Bundle bundle;
  auto translate = i18n::tfuncWith(bundle, {"", "xx", "it_IT", "de_DE"});
  EXPECT_EQ(translate("REQUEST:", {}), "RICHIESTA:");
  EXPECT_EQ(bundle.LanguageTags(), (std::vector<std::string>{"en-us", "it-it"}));
}

TEST(Translate, FillsPlaceholders) {
  i18n::Bundle bundle;
  const i18n::Args args = {{"StatusCode", "500"}, {"ErrorCode", "BXNIM0415E"}, {"Message", "boom"}};

  EXPECT_EQ(i18n::tfuncWith(bundle, {"de_DE"})(kRemoteError, args),
            "Fehler des fernen Servers. Statuscode: 500, Fehlercode: BXNIM0415E, Nachricht: boom");
  EXPECT_EQ(i18n::tfuncWith(bundle, {"en_US"})(kRemoteError, args),
            "Remote server error. Status code: 500, error code: BXNIM0415E, message: boom");
  // A missing name prints "<no value>".
  EXPECT_EQ(i18n::tfuncWith(bundle, {"en_US"})(kRemoteError, {{"StatusCode", "401"}}),
            "Remote server error. Status code: 401, error code: <no value>, message: <no value>");
}

TEST(Translate, UnknownIdComesBackUnfilled) {
  i18n::Bundle bundle;
  auto translate = i18n::tfuncWith(bundle, {"ko_KR"});
  const std::string id = "Status {{.StatusCode}} from {{.Host}}";
  EXPECT_EQ(translate(id, {{"StatusCode", "500"}}), id);
  EXPECT_EQ(translate("", {}), "");
}

TEST(Bundle, LoadsCataloguesAndReportsBadOnes) {
  i18n::Bundle bundle;
  const char kCatalogue[] = R"([
    {"id": "Hi {{.Name}}", "translation": "Salut {{ .Name }}"},
    {"id": "Empty", "translation": ""},
    {"id": "Odd", "translation": "{{.Name | printf}}"},
    {"id": "Files", "translation": {"one": "{{.Count}} fichier", "other": "{{.Count}} fichiers"}}
  ])";
  ASSERT_TRUE(bundle.LoadTranslationFile("x/fr_FR.json", kCatalogue).has_value());
  EXPECT_EQ(bundle.Translate("fr-fr", "Hi {{.Name}}", {{"Name", "Ana"}}), "Salut Ana");
  EXPECT_EQ(bundle.Translate("fr-fr", "Empty", {}), "Empty");
  EXPECT_EQ(bundle.Translate("fr-fr", "Odd", {}),
            "template: Odd: unsupported action {{.Name | printf}}");
  EXPECT_EQ(bundle.Translate("fr-fr", "Files", {}, 0), "0 fichier");
  EXPECT_EQ(bundle.Translate("fr-fr", "Files", {}, 2), "2 fichiers");
  EXPECT_EQ(bundle.Translate("fr-fr", "Files", {}), "<no value> fichiers");

  struct Case {
    const char* file;
    const char* bytes;
    const char* want;
  };
  const Case bad[] = {
      {"a/xx.json", "[]", "no language found in \"xx.json\""},
      {"a/de.fr.json", "[]", "multiple languages found in filename \"de.fr.json\": [de fr]; expected one"},
      {"a/de.yaml", "[]", "unsupported file format \"yaml\""},
      {"a/de.json", "[", "invalid JSON"},
      {"a/de.json", R"([{"translation": "x"}])", "missing \"id\" key"},
      {"a/de.json", R"([{"id": "x"}])", "missing \"translation\" key"},
  };
  for (const auto& c : bad) {
    auto loaded = bundle.LoadTranslationFile(c.file, c.bytes);
    ASSERT_FALSE(loaded.has_value()) << c.file;
    EXPECT_EQ(loaded.error().message, c.want);
  }
}

TEST(PluralForms, ByLanguage) {
  using i18n::PluralForm;
  EXPECT_EQ(i18n::PluralFormFor("en-us", "1"), PluralForm::kOne);
  EXPECT_EQ(i18n::PluralFormFor("en-us", "0"), PluralForm::kOther);
  EXPECT_EQ(i18n::PluralFormFor("pt-br", "0"), PluralForm::kOne);
  EXPECT_EQ(i18n::PluralFormFor("ja-jp", "1"), PluralForm::kOther);
  EXPECT_EQ(i18n::PluralFormFor("ru", "21"), PluralForm::kOne);
  EXPECT_EQ(i18n::PluralFormFor("ru", "12"), PluralForm::kMany);
  EXPECT_EQ(i18n::PluralFormFor("pl", "23"), PluralForm::kFew);
  EXPECT_EQ(i18n::PluralFormFor("xx", "1"), PluralForm::kOther);
}

}  // namespace
