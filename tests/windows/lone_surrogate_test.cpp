// A Windows command line and environment are UTF-16, and may hold a surrogate without its pair,
// which no UTF-8 text can stand for. veyra.exe reads it as the three bytes that would encode it,
// which are not UTF-8: so it is refused, or shown, as the Linux plugin refuses or shows those
// bytes, never taken for a replacement character (U+FFFD), which is valid text. A Windows
// program of the tests (wide-run.exe) starts veyra.exe with such text, as a Windows caller
// may; wine's own start from Linux cannot give it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/windows/on_drive_z.h"

namespace {

using windows_test::OnZ;

class WindowsLoneSurrogateTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* wine = std::getenv("VEYRA_WINE");
    const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
    const char* wide_run = std::getenv("VEYRA_WINDOWS_WIDE_RUN");
    ASSERT_NE(wine, nullptr) << "VEYRA_WINE names the program that runs one under wine";
    ASSERT_NE(exe, nullptr) << "VEYRA_WINDOWS_EXE names veyra.exe";
    ASSERT_NE(wide_run, nullptr) << "VEYRA_WINDOWS_WIDE_RUN names wide-run.exe";
    wine_ = wine;
    exe_ = exe;
    wide_run_ = wide_run;
    e2e::EndToEndTest::SetUp();
    env_["ZORCLOUD_CLI"] = "zorcloud";
  }

  // veyra.exe started by wide-run.exe: "{U+XXXX}" in `words` and in the value of `variable`
  // (when named) is that UTF-16 code unit.
  hosttest::Ran Windows(const std::vector<std::string>& words, const std::string& variable = "",
                        const std::string& value = "") {
    std::vector<std::string> argv = {wine_, wide_run_};
    if (!variable.empty()) argv.insert(argv.end(), {"-e", variable});
    argv.push_back(OnZ(exe_));
    argv.insert(argv.end(), words.begin(), words.end());
    auto env = env_;
    if (!variable.empty()) env[variable] = value;
    return hosttest::Run(argv, env);
  }

  // The Linux plugin with the same words and variable as bytes.
  hosttest::Ran Linux(const std::vector<std::string>& words, const std::string& variable = "",
                      const std::string& value = "") {
    std::vector<std::string> argv = {hosttest::Built("veyra")};
    argv.insert(argv.end(), words.begin(), words.end());
    auto env = env_;
    if (!variable.empty()) env[variable] = value;
    return hosttest::Run(argv, env);
  }

  static void ExpectSame(const hosttest::Ran& windows, const hosttest::Ran& linux) {
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);
    EXPECT_EQ(windows.status, linux.status);
  }

  std::string wine_;
  std::string exe_;
  std::string wide_run_;
};

TEST_F(WindowsLoneSurrogateTest, InAnArgumentItIsNotUtf8) {
  const std::string key = CreateKey("surrogates");
  ASSERT_FALSE(key.empty());
  const std::string dek = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
  struct Case {
    const char* name;
    std::string wide;   // the AAD as wide-run.exe gives it
    std::string bytes;  // the same for the Linux plugin
    bool text;          // valid UTF-8 text: the wrap is made
  };
  const Case cases[] = {
      {"a high surrogate at the end", "tenant{U+D800}", "tenant\xed\xa0\x80", false},
      {"a low surrogate first", "{U+DC00}tenant", "\xed\xb0\x80tenant", false},
      {"a pair in the wrong order", "a{U+DC00}{U+D800}z", "a\xed\xb0\x80\xed\xa0\x80z", false},
      {"a high surrogate before a letter", "{U+DBFF}x", "\xed\xaf\xbfx", false},
      {"a pair, one character", "{U+D83D}{U+DE00}", "\xf0\x9f\x98\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto windows = Windows({"vy", "wrap", key, "-p", dek, "-a", c.wide});
    const auto linux = Linux({"vy", "wrap", key, "-p", dek, "-a", c.bytes});
    if (c.text) {
      EXPECT_EQ(windows.status, 0) << windows.out << windows.err;
      EXPECT_EQ(linux.status, 0) << linux.out << linux.err;
      EXPECT_NE(windows.out.find("SUCCESS"), std::string::npos) << windows.out;
    } else {
      EXPECT_EQ(linux.out, "FAILED\n\nSupplied AAD must be valid UTF-8 text.\n\n");
      ExpectSame(windows, linux);
    }
  }
}

TEST_F(WindowsLoneSurrogateTest, InAVariableItIsNotUtf8) {
  // The instance ID is named in the refusal, with the same bytes as the Linux plugin names.
  const std::string id = e2e::kInstance;
  const auto windows = Windows({"vy", "list"}, "VY_INSTANCE_ID", id + "{U+DFFF}");
  const auto linux = Linux({"vy", "list"}, "VY_INSTANCE_ID", id + "\xed\xbf\xbf");
  EXPECT_EQ(linux.status, 1);
  EXPECT_NE(linux.out.find("is not a valid uuid"), std::string::npos) << linux.out;
  ExpectSame(windows, linux);
}

}  // namespace
