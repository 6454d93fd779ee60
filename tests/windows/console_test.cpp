// veyra.exe on a console: under wine, a program whose standard streams are a terminal gets a
// console that wine draws on that terminal, so the console is seen in a tmux pane. What the
// pane shows is read back twice: as text, and with its colours as escape sequences. A pane
// shows the colours of raw escape sequences too, so these runs show the colours and the text;
// the translation itself is tested in-process against a stand-in (console_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/windows/on_drive_z.h"

namespace {

// Single quotes for sh.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Pane {
  std::string text;    // what the pane shows
  std::string styled;  // the same with its colours as SGR sequences
};

class WindowsConsoleTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* wine = std::getenv("VEYRA_WINE");
    const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
    ASSERT_NE(wine, nullptr) << "VEYRA_WINE names the program that runs one under wine";
    ASSERT_NE(exe, nullptr) << "VEYRA_WINDOWS_EXE names veyra.exe";
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed (scripts/install-deps-windows installs it)";
    }
    wine_ = wine;
    exe_ = exe;
    e2e::EndToEndTest::SetUp();
  }

  hosttest::Ran Tmux(std::vector<std::string> words) {
    words.insert(words.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    const char* home = std::getenv("HOME");
    return hosttest::Run({"/bin/sh", "-c",
                          [&] {
                            std::string line;
                            for (const auto& w : words) line += Quoted(w) + " ";
                            return line;
                          }()},
                         {{"HOME", home != nullptr ? home : "/"}});
  }

  // Runs `veyra.exe vy WORDS` in a new tmux pane with the test's environment changed by
  // `changes` (an empty value removes a variable), and gives what the pane shows at the end.
  // With `sets`, the plugin is started by cmd after those "set NAME=VALUE" commands, so that
  // its environment differs from the one wine itself started with.
  Pane InPane(const std::vector<std::string>& words,
              const std::map<std::string, std::string>& changes, const std::string& sets = "") {
    StartInPane(words, changes, sets);
    return Finish();
  }

  // Starts the plugin in a pane, as InPane does, without waiting for its end.
  void StartInPane(const std::vector<std::string>& words,
                   const std::map<std::string, std::string>& changes,
                   const std::string& sets = "") {
    // A tmux server of the pane's own: one that a kill-server has just told to go may still
    // answer a new session on its socket, and end under it.
    std::random_device random;
    socket_ = "veyra-console-" + std::to_string(random());
    auto env = env_;
    env["ZORCLOUD_CLI"] = "zorcloud";
    const char* home = std::getenv("HOME");
    env["HOME"] = home != nullptr ? home : "/";  // wine's own; the plugin does not read it
    for (const auto& [name, value] : changes) {
      if (value.empty()) {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    const std::string script = dir_.at("pane.sh");
    {
      std::ofstream out(script);
      // The shell outlives a Ctrl-C sent to the pane, to say how the plugin ended.
      out << "trap true INT\n";
      for (const auto& [name, value] : env)
        out << "export " << name << "=" << Quoted(value) << "\n";
      if (sets.empty()) {
        out << Quoted(wine_) << " " << Quoted(exe_) << " vy";
        for (const auto& w : words) out << " " << Quoted(w);
      } else {
        std::string line = sets + "&& " + windows_test::OnZ(exe_) + " vy";
        for (const auto& w : words) line += " " + w;
        out << Quoted(wine_) << " cmd /c " << Quoted(line);
      }
      out << "\nprintf '\\nstatus %s\\n-- done --\\n' $?\nsleep 120\n";
    }
    auto started = Tmux({"new-session", "-d", "-x", "160", "-y", "40", "/bin/sh " + script});
    EXPECT_EQ(started.status, 0) << started.err;
  }

  // What the pane shows once the plugin has ended (or after a minute, which catches a hang).
  Pane Finish() {
    Pane pane;
    if (!WaitFor("-- done --")) ADD_FAILURE() << "the command did not end";
    pane.text = Tmux({"capture-pane", "-p", "-J"}).out;
    pane.styled = Tmux({"capture-pane", "-p", "-J", "-e"}).out;
    Tmux({"kill-server"});
    return pane;
  }

  // Waits (a minute at most) for the pane to show `text`.
  bool WaitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (Tmux({"capture-pane", "-p", "-J"}).out.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string wine_;
  std::string exe_;
  std::string socket_;
};

TEST_F(WindowsConsoleTest, ListShowsColoursAsColoursAndHostileTextEscaped) {
  env_["LANG"] = "C.UTF-8";  // wine reads the command line's bytes as UTF-8
  CreateKey("plain-key");
  CreateKey(std::string("evil\x1b[2J\x1b[31mred\xe2\x80\xae"));

  const Pane coloured = InPane({"list"}, {{"ZORCLOUD_COLOR", ""}});
  SCOPED_TRACE(coloured.styled);
  // Wine draws the console's bright colours (green and intensity for SUCCESS, white and
  // intensity for the headers, cyan and intensity for the IDs) as the bright SGR colours.
  EXPECT_NE(coloured.styled.find("\x1b[92mSUCCESS\n"), std::string::npos) << "a green SUCCESS";
  EXPECT_NE(coloured.styled.find("\x1b[97mKey ID\x1b[39m"), std::string::npos);
  EXPECT_NE(coloured.styled.find("\x1b[97mKey Name"), std::string::npos);
  // No sequence reached the pane as text, and the hostile name is shown escaped.
  EXPECT_EQ(coloured.text.find("[32"), std::string::npos) << coloured.text;
  EXPECT_EQ(coloured.text.find("[0m"), std::string::npos) << coloured.text;
  EXPECT_NE(coloured.text.find("evil\\x1b[2J\\x1b[31mred\\u202e"), std::string::npos)
      << coloured.text;
  EXPECT_EQ(coloured.styled.find("\x1b[31m"), std::string::npos) << "no red from the name";

  const Pane plain = InPane({"list"}, {{"ZORCLOUD_COLOR", "false"}});
  EXPECT_EQ(plain.styled.find('\x1b'), std::string::npos) << plain.styled;
  EXPECT_NE(plain.text.find("SUCCESS"), std::string::npos) << plain.text;
}

// The spaces after the header "Key Name" of `vy get`'s table: the name column's width less the
// header's eight columns, and the three between columns.
std::size_t GapAfterKeyName(const std::string& pane) {
  const auto at = pane.find("Key Name");
  if (at == std::string::npos) return 0;
  const auto next = pane.find_first_not_of(' ', at + 8);
  return next == std::string::npos ? 0 : next - at - 8;
}

TEST_F(WindowsConsoleTest, EastAsianWidthFollowsTheConsolesCodePage) {
  // The locale ja_JP (code page 932 for wine's console), made here as glibc's locale files.
  const std::string locales = dir_.at("locales");
  std::filesystem::create_directories(locales);
  if (std::system(
          ("localedef -i ja_JP -f UTF-8 " + locales + "/ja_JP.UTF-8 >/dev/null 2>&1").c_str()) !=
          0 ||
      !std::filesystem::exists(locales + "/ja_JP.UTF-8")) {
    GTEST_SKIP() << "the ja_JP locale cannot be made (localedef and Debian's locales package)";
  }
  env_["LANG"] = "C.UTF-8";  // wine reads the command line's bytes as UTF-8
  const std::string cjk = CreateKey("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x82\xad\xe3\x83\xbc");
  const std::string plus_minus =
      CreateKey("\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1");
  ASSERT_FALSE(cjk.empty());
  ASSERT_FALSE(plus_minus.empty());
  // The console's page decides, not the plugin's own locale variables: on code page 932 with
  // them removed, wide; on the C locale's page with them saying ja_JP, narrow.
  const std::map<std::string, std::string> japanese = {
      {"LOCPATH", locales}, {"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}};
  const std::string no_locale = "set LANG=&& set LC_ALL=&& set LC_CTYPE=";
  const std::string ja_locale = "set LANG=ja_JP.UTF-8&& set LC_ALL=ja_JP.UTF-8";
  struct Case {
    const char* name;
    std::string id;
    std::map<std::string, std::string> changes;
    std::string sets;
    std::size_t gap;
  };
  const Case cases[] = {
      {"CJK text, code page 932", cjk, japanese, no_locale, 5},
      {"CJK text, no East Asian page", cjk, {{"LANG", "C.UTF-8"}}, ja_locale, 5},
      {"plus-minus signs, code page 932", plus_minus, japanese, no_locale, 15},
      {"plus-minus signs, no East Asian page", plus_minus, {{"LANG", "C.UTF-8"}}, ja_locale, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pane pane = InPane({"get", c.id}, c.changes, c.sets);
    EXPECT_EQ(GapAfterKeyName(pane.text), c.gap) << pane.text;
  }
}

// The region menu's answer typed on the console: the console gives the line with CR LF, the
// plugin reads it through ReadConsoleW, and what it writes holds no CR: the settings file is the
// one the Linux plugin writes for the same answer on its standard input.
TEST_F(WindowsConsoleTest, TheRegionMenuTakesTheAnswerTypedOnTheConsole) {
  const std::string settings = dir_.at("config/plugins/veyra/config.json");
  const bool existed = std::filesystem::exists(settings);
  const std::string before = existed ? hosttest::ReadFile(settings) : "";
  auto env = env_;
  env["ZORCLOUD_CLI"] = "zorcloud";
  const auto linux = hosttest::Run({hosttest::Built("veyra"), "vy", "region-set"}, env, "5\n");
  ASSERT_EQ(linux.status, 0) << linux.out << linux.err;
  const std::string written = hosttest::ReadFile(settings);
  ASSERT_NE(written.find("\"us-south\""), std::string::npos) << written;
  if (existed) {
    hosttest::WriteFile(settings, before, 0600);
  } else {
    std::filesystem::remove(settings);
  }

  StartInPane({"region-set"}, {});
  ASSERT_TRUE(WaitFor("Enter a number:")) << Tmux({"capture-pane", "-p", "-J"}).out;
  Tmux({"send-keys", "5", "Enter"});
  const Pane pane = Finish();
  EXPECT_NE(pane.text.find("\nOK\n"), std::string::npos) << pane.text;
  EXPECT_NE(pane.text.find("\nstatus 0\n"), std::string::npos) << pane.text;
  ASSERT_TRUE(std::filesystem::exists(settings)) << pane.text;
  EXPECT_EQ(hosttest::ReadFile(settings), written);
}

// Ctrl-C in the console during a retry wait: Windows' default handler (the plugin installs none)
// ends the process, as SIGINT does on Linux, so the wait ends with the command and the attempt
// it waited for is never made.
TEST_F(WindowsConsoleTest, CtrlCEndsARetryWait) {
  const std::string state = dir_.at("state.json");
  emulator_.reset();
  Start({"--state", state});
  emulator_.reset();
  emulator_ = std::make_unique<hosttest::EmulatorProcess>(
      dir_.path(), std::vector<std::string>{"--api-key", e2e::kApiKey, "--state", state, "--fault",
                                            "GET:/api/v2/keys:1:429/15"});
  ASSERT_TRUE(emulator_->ok());
  env_["SSL_CERT_FILE"] = emulator_->caFile();
  env_["VY_PRIVATE_ADDR"] = emulator_->address();
  env_["IAM_ENDPOINT"] = emulator_->address();
  StartInPane({"list"}, {{"ZORCLOUD_TRACE", "true"}, {"VY_MAX_ATTEMPTS", "3"}});
  ASSERT_TRUE(WaitFor("attempt 2 in 15")) << Tmux({"capture-pane", "-p", "-J"}).out;
  Tmux({"send-keys", "C-c"});
  const Pane pane = Finish();
  EXPECT_EQ(pane.text.find("SUCCESS"), std::string::npos) << pane.text;
  // Ended: the shell after it has run on. (The status wine's launcher gives for a process
  // ended by Ctrl-C says nothing of Windows' own, STATUS_CONTROL_C_EXIT.)
  EXPECT_NE(pane.text.find("\nstatus "), std::string::npos) << pane.text;
}

}  // namespace
