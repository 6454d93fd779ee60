// The built-in catalogues: every one holds the same ids, in order, with the same placeholders.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "framework/i18n/bindata.h"

namespace {

const char* const kIds[] = {
    "\nEnter a number",
    "An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
    "An error occurred while dumping request:\n{{.Error}}\n",
    "An error occurred while dumping response:\n{{.Error}}\n",
    "Could not read from input: ",
    "Elapsed:",
    "External authentication failed. Error code: {{.ErrorCode}}, message: {{.Message}}",
    "FAILED",
    "Invalid grant type: ",
    "Invalid token: ",
    "OK",
    "Please enter 'y', 'n', 'yes' or 'no'.",
    "Please enter a number between 1 to {{.Count}}.",
    "Please enter a valid floating number.",
    "Please enter a valid number.",
    "Please enter value.",
    "REQUEST:",
    "RESPONSE:",
    ("Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: "
     "{{.Message}}"),
    "Unable to save plugin config: ",
};

std::multiset<std::string> placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{\{\.\w+\}\})");
  std::multiset<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
    found.insert(it->str());
  }
  return found;
}

TEST(Catalogues, TenBuiltInFiles) {
  auto names = i18n::AssetNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "i18n/resources/de_DE.all.json", "i18n/resources/en_US.all.json",
                       "i18n/resources/es_ES.all.json", "i18n/resources/fr_FR.all.json",
                       "i18n/resources/it_IT.all.json", "i18n/resources/ja_JP.all.json",
                       "i18n/resources/ko_KR.all.json", "i18n/resources/pt_BR.all.json",
                       "i18n/resources/zh_Hans.all.json", "i18n/resources/zh_Hant.all.json"}));
}

TEST(Catalogues, SameIdsInOrderWithTheirPlaceholders) {
  const std::set<std::string> kKeptEnglish = {
      "Could not read from input: ", "Invalid grant type: ",
      "External authentication failed. Error code: {{.ErrorCode}}, message: {{.Message}}"};
  const std::set<std::string> kOkUnchanged = {"de_DE", "fr_FR", "it_IT", "ja_JP", "pt_BR"};

  for (const auto& name : i18n::AssetNames()) {
    SCOPED_TRACE(name);
    auto bytes = i18n::Asset(name);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    auto doc = nlohmann::ordered_json::parse(*bytes);
    // Whole, and byte for byte as the files are kept: two-space indentation, a final newline.
    EXPECT_EQ(doc.dump(2) + "\n", *bytes);

    std::string locale = name.substr(name.rfind('/') + 1);
    locale = locale.substr(0, locale.find('.'));
    bool english = locale == "en_US";

    ASSERT_EQ(doc.size(), std::size(kIds));
    for (std::size_t i = 0; i < doc.size(); ++i) {
      std::string id = doc[i].at("id"), text = doc[i].at("translation");
      EXPECT_EQ(id, kIds[i]);
      EXPECT_EQ(placeholders(text), placeholders(id)) << id;
      if (english || kKeptEnglish.count(id) || (id == "OK" && kOkUnchanged.count(locale))) {
        EXPECT_EQ(text, id);
      } else {
        EXPECT_NE(text, id) << "untranslated: " << id;
      }
    }
  }
}

}  // namespace
