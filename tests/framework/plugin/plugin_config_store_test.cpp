/*
 * Checks the plugin settings store against real files in a temporary home: when the file appears,
 * how a change is written, how loosely the typed getters convert, and what a failed load or save
 * leaves behind. A test builds a Store, calls the PluginConfigStore in it, and compares the bytes
 * on disk or the text that Outcome makes of a getter's result. The store loads its file on first
 * use, not when it is built. Tests that need given contents therefore write the file before the
 * first call, and the failed-save test reads once before it removes the directory.
 */
#include "framework/plugin/plugin_config_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "framework/ondrela/terminal/output.h"
#include "tests/framework/ondrela/configuration/temp_home.h"

namespace {

using plugin::Value;
using testing_home::TempHome;

// Renders a getter's outcome as text so that a table can state it.
template <class T>
std::string Outcome(const veyra::Result<T>& result) {
  if (!result) return "error: " + result.error().message;
  std::ostringstream out;
  if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                std::is_same_v<T, std::vector<long long>> ||
                std::is_same_v<T, std::vector<double>>) {
    // Elements are parted by single spaces, so 1, 2, 3 gives "[1 2 3]". An empty list gives "[]",
    // which a table can tell from an empty string.
    out << "[";
    for (std::size_t i = 0; i < result->size(); ++i) out << (i ? " " : "") << (*result)[i];
    out << "]";
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    // std::map iterates in key order, so {"b": 1, "a": "x"} gives "a=x;b=1;" however the JSON was
    // ordered.
    for (const auto& [k, v] : *result) out << k << "=" << v << ";";
  } else if constexpr (std::is_same_v<T, bool>) {
    // A plain stream insertion would print 1 or 0, which could not be told from an integer result.
    out << (*result ? "true" : "false");
  } else {
    out << *result;
  }
  return out.str();
}

// Members are initialised in the order they are declared: dir needs home, and file and config need
// dir. Keep that order when adding one. Destruction runs backwards, so config goes before its
// home.
struct Store {
  TempHome home;
  std::string dir = home.at(".ondrela/plugins/veyra");
  std::string file = dir + "/config.json";
  std::unique_ptr<plugin::PluginConfigStore> config = plugin::NewPluginConfig(dir);
};

TEST(PluginConfigTest, FirstReadCreatesDirectoryAndEmptyFile) {
  Store s;
  // Has to come before any getter, because the first read is what creates the directory.
  EXPECT_FALSE(std::filesystem::exists(s.dir)) << "construction reads nothing";
  // A missing key reads as an empty string, not as an error. This call also makes the file that
  // the checks below look at.
  EXPECT_EQ(Outcome(s.config->GetString("TARGET_REGION")), "");
  EXPECT_FALSE(s.config->Exists("TARGET_REGION"));
  EXPECT_EQ(TempHome::Read(s.file), "{}");
  EXPECT_EQ(TempHome::Mode(s.dir), 0700);
  EXPECT_EQ(TempHome::Mode(s.file), 0600);
}

TEST(PluginConfigTest, SetAndEraseWriteTheWholeFile) {
  Store s;
  ASSERT_TRUE(s.config->Set("TARGET_REGION", "eu-de").has_value());
  EXPECT_EQ(TempHome::Read(s.file), "{\n  \"TARGET_REGION\": \"eu-de\"\n}");
  EXPECT_EQ(Outcome(s.config->GetString("TARGET_REGION")), "eu-de");

  ASSERT_TRUE(s.config->Set("b", Value::parse(R"({"z": [1, 2.5], "a": "<&>"})")).has_value());
  EXPECT_EQ(TempHome::Read(s.file), R"({
  "TARGET_REGION": "eu-de",
  "b": {
    "a": "\u003c\u0026\u003e",
    "z": [
      1,
      2.5
    ]
  }
})");

  ASSERT_TRUE(s.config->Erase("b").has_value());
  ASSERT_TRUE(s.config->Erase("TARGET_REGION").has_value());
  // Erasing a key that is not there succeeds.
  ASSERT_TRUE(s.config->Erase("never-there").has_value());
  EXPECT_EQ(TempHome::Read(s.file), "{}");
}

TEST(PluginConfigTest, LoadMergesTheFileAndKeepsLargeIntegers) {
  Store s;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would come back as
  // 9007199254740992. The rewritten file below shows that the integer was not passed through one.
  TempHome::Write(s.file, R"({"TARGET_REGION": 5, "big": 9007199254740993, "nothing": null})");
  EXPECT_EQ(Outcome(s.config->GetString("TARGET_REGION")), "5");
  // A stored null counts as absent for Exists and for the defaults, yet the entry is kept and
  // written back as null.
  EXPECT_FALSE(s.config->Exists("nothing"));
  EXPECT_EQ(Outcome(s.config->GetStringWithDefault("nothing", "dflt")), "dflt");
  EXPECT_EQ(s.config->GetWithDefault("nothing", "dflt"), Value("dflt"));
  ASSERT_TRUE(s.config->Set("other", true).has_value());
  EXPECT_EQ(TempHome::Read(s.file), R"({
  "TARGET_REGION": 5,
  "big": 9007199254740993,
  "nothing": null,
  "other": true
})");
}

TEST(PluginConfigTest, GettersConvertLeniently) {
  // Left unscoped so that a getter converts to the integer that std::to_string needs in the trace.
  enum Getter { String, Bool, Int, Float, StringSlice, IntSlice, FloatSlice, StringMapString };
  struct Case {
    const char* stored;  // JSON text
    Getter getter;
    const char* expected;
  };
  // Failing rows hold only the end of the message, from the expected type on; the loop puts this
  // text in front. It starts with "error: " because Outcome adds that.
  const char* bad = "error: plugin config: invalid type of value for key 'k', expected type ";
  const std::string b = bad;
  // Strings are read as integers by their prefix: "0x10" is 16 and "010" is octal 8, so "08"
  // fails. Numbers are cut toward zero, 2.7 to 2 and -2.7 to -2. The lowest 64-bit value is
  // accepted, and one above the highest is an error, not a wrapped number. Messages call a stored
  // 5 float64 although it is whole.
  const Case cases[] = {
      {"null", String, ""},
      {"\"text\"", String, "text"},
      {"true", String, "true"},
      {"3", String, "3"},
      {"2.5", String, "2.5"},
      {"1e21", String, "1000000000000000000000"},
      {"0.000001", String, "0.000001"},
      {"[1]", String, "string, but got []interface {}"},
      {"{}", String, "string, but got map[string]interface {}"},
      {"null", Bool, "false"},
      {"true", Bool, "true"},
      {"\"T\"", Bool, "true"},
      {"\"True\"", Bool, "true"},
      {"\"0\"", Bool, "false"},
      {"\"FALSE\"", Bool, "false"},
      {"\"yes\"", Bool, "bool, but got string"},
      {"5", Bool, "bool, but got float64"},
      {"2.7", Int, "2"},
      {"-2.7", Int, "-2"},
      {"\"0x10\"", Int, "16"},
      {"\"010\"", Int, "8"},
      {"\"-0x1F\"", Int, "-31"},
      {"\"+7\"", Int, "7"},
      {"\"0\"", Int, "0"},
      {"\"-9223372036854775808\"", Int, "-9223372036854775808"},
      {"\"9223372036854775808\"", Int, "int, but got string"},
      {"\"1.5\"", Int, "int, but got string"},
      {"\"08\"", Int, "int, but got string"},
      {"\"0x\"", Int, "int, but got string"},
      {"true", Int, "int, but got bool"},
      {"1e300", Int, "int, but got float64"},
      {"3", Float, "3"},
      {"\"2.5\"", Float, "2.5"},
      {"\"-1e3\"", Float, "-1000"},
      {"\"abc\"", Float, "float, but got string"},
      {"false", Float, "float, but got bool"},
      {"null", StringSlice, "[]"},
      {"[\"a\", 1, true]", StringSlice, "[a 1 true]"},
      {"\"a\"", StringSlice, "[]string, but got string"},
      {"[[1]]", StringSlice, "[]string, but got []interface {}"},
      {"[1, \"0x2\", 3.9]", IntSlice, "[1 2 3]"},
      {"[1, \"x\"]", IntSlice, "[]int, but got []interface {}"},
      {"[1, \"2.5\"]", FloatSlice, "[1 2.5]"},
      {"[true]", FloatSlice, "[]float64, but got []interface {}"},
      {"{\"b\": 1, \"a\": \"x\"}", StringMapString, "a=x;b=1;"},
      {"{\"a\": [1]}", StringMapString, "map[string]string, but got map[string]interface {}"},
      {"[]", StringMapString, "map[string]string, but got []interface {}"},
  };
  Store s;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " getter " + std::to_string(c.getter));
    // One store serves the whole table, so each row replaces the value the row before left under
    // "k".
    ASSERT_TRUE(s.config->Set("k", Value::parse(c.stored)).has_value());
    std::string got;
    switch (c.getter) {
      case String:
        got = Outcome(s.config->GetString("k"));
        break;
      case Bool:
        got = Outcome(s.config->GetBool("k"));
        break;
      case Int:
        got = Outcome(s.config->GetInt("k"));
        break;
      case Float:
        got = Outcome(s.config->GetFloat("k"));
        break;
      case StringSlice:
        got = Outcome(s.config->GetStringSlice("k"));
        break;
      case IntSlice:
        got = Outcome(s.config->GetIntSlice("k"));
        break;
      case FloatSlice:
        got = Outcome(s.config->GetFloatSlice("k"));
        break;
      case StringMapString:
        got = Outcome(s.config->GetStringMapString("k"));
        break;
    }
    std::string expected = c.expected;
    // The words ", but got " mark a failing row. "bool, but got string" becomes "error: plugin
    // config: invalid type of value for key 'k', expected type bool, but got string".
    if (expected.find(", but got ") != std::string::npos) expected = b + expected;
    EXPECT_EQ(got, expected);
  }
}

TEST(PluginConfigTest, ConversionFailureCarriesItsKind) {
  Store s;
  ASSERT_TRUE(s.config->Set("n", 5).has_value());
  // The default stands in for a missing key, not for a stored value of the wrong type: 5 is an
  // error here and does not turn into true.
  auto got = s.config->GetBoolWithDefault("n", true);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, plugin::ErrorKind::PluginConfigInvalidTypeError);
  EXPECT_EQ(Outcome(s.config->GetIntWithDefault("missing", 42)), "42");
  EXPECT_EQ(Outcome(s.config->GetFloatWithDefault("missing", 1.5)), "1.5");
}

TEST(PluginConfigTest, MapAndSliceGettersGiveTheStoredValue) {
  Store s;
  ASSERT_TRUE(s.config->Set("m", Value::parse(R"({"x": [1, "y"]})")).has_value());
  EXPECT_EQ(*s.config->GetStringMap("m"), Value::parse(R"({"x": [1, "y"]})"));
  EXPECT_EQ(*s.config->GetStringMap("absent"), Value::object());
  // Nothing was set under "k" in this store. If the getter failed, value_or would give a JSON
  // null, which differs from the expected empty object.
  EXPECT_EQ(s.config->GetStringMap("k").value_or(nullptr), Value::object());
  ASSERT_TRUE(s.config->Set("a", Value::parse(R"([1, "y", null])")).has_value());
  EXPECT_EQ(*s.config->GetSlice("a"), Value::parse(R"([1, "y", null])"));
  EXPECT_EQ(*s.config->GetSlice("absent"), Value::array());
  EXPECT_EQ(s.config->GetSlice("m").error().message,
            "plugin config: invalid type of value for key 'm', expected type []interface{}, "
            "but got map[string]interface {}");
}

TEST(PluginConfigTest, FailedSaveReportsAndKeepsTheChange) {
  Store s;
  // Loads the settings while the directory can still be made. Without this, Set would load first,
  // create the directory again and succeed.
  EXPECT_FALSE(s.config->Exists("TARGET_REGION"));
  std::filesystem::remove_all(s.dir);
  auto saved = s.config->Set("TARGET_REGION", "us-south");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "Unable to save plugin config: open " + TempHome::Named(s.file) +
                                       ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(s.dir)) << "saving creates no directory";
  // The new value stays in memory after the failed save, so this store and the disk now differ.
  EXPECT_EQ(Outcome(s.config->GetString("TARGET_REGION")), "us-south");
}

TEST(PluginConfigTest, UnreadableSettingsStopTheInvocationAndStayUntouched) {
  // The first text is cut off; the second is valid JSON but an array, where the settings must be
  // an object.
  const char* bad_files[] = {"{\"TARGET_REGION\": ", "[\"eu-de\"]"};
  for (const char* bad : bad_files) {
    SCOPED_TRACE(bad);
    Store s;
    TempHome::Write(s.file, bad);
    std::ostringstream err;
    terminal::SetErrOutput(&err);
    // Getters normally report through their Result, but a file that cannot be loaded throws
    // ProcessExit instead.
    EXPECT_THROW(s.config->GetString("TARGET_REGION"), veyra::ProcessExit);
    // Put back before err goes out of scope, or later error output would go to a dead stream.
    terminal::SetErrOutput(nullptr);
    // rfind with position 0 matches only at the start, so this tests that the message begins with
    // the file's name.
    EXPECT_EQ(err.str().rfind(TempHome::Named(s.file) + ": ", 0), 0u) << err.str();
    EXPECT_EQ(err.str().back(), '\n');
    EXPECT_EQ(TempHome::Read(s.file), bad);
  }
}

}  // namespace
