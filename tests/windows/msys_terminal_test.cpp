// veyra.exe on the terminal of MSYS or Cygwin (mintty, Git for Windows' terminal), which its
// programs reach through a named pipe, not a console: text from the service is escaped there
// and colours are the escape sequences the terminal reads, as on a Linux terminal. Any other
// pipe gets the bytes unchanged. pty-pipe.exe, a Windows program of the tests, runs veyra.exe
// with its standard output and error on a pipe of the name given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/windows/on_drive_z.h"

namespace {

class MsysTerminalTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* wine = std::getenv("VEYRA_WINE");
    const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
    const char* pipe = std::getenv("VEYRA_WINDOWS_PTY_PIPE");
    ASSERT_NE(wine, nullptr) << "VEYRA_WINE names the program that runs one under wine";
    ASSERT_NE(exe, nullptr) << "VEYRA_WINDOWS_EXE names veyra.exe";
    ASSERT_NE(pipe, nullptr) << "VEYRA_WINDOWS_PTY_PIPE names pty-pipe.exe";
    wine_ = wine;
    exe_ = exe;
    pipe_ = pipe;
    e2e::EndToEndTest::SetUp();
  }

  // `veyra.exe vy WORDS` on a pipe named `name`, colours left to the plugin.
  hosttest::Ran OnPipe(const std::string& name, const std::vector<std::string>& words) {
    auto env = env_;
    env.erase("ZORCLOUD_COLOR");
    env["ZORCLOUD_CLI"] = "zorcloud";
    const char* home = std::getenv("HOME");
    env["HOME"] = home != nullptr ? home : "/";  // wine's own; the plugin does not read it
    std::vector<std::string> argv = {wine_, pipe_, name, windows_test::OnZ(exe_), "vy"};
    argv.insert(argv.end(), words.begin(), words.end());
    return hosttest::Run(argv, env);
  }

  std::string wine_;
  std::string exe_;
  std::string pipe_;
};

TEST_F(MsysTerminalTest, TheTerminalsPipeGetsEscapedTextAndColours) {
  env_["LANG"] = "C.UTF-8";  // wine reads the command line's bytes as UTF-8
  const std::string hostile = "evil\x1b[2J\x1b[31mred\xe2\x80\xae";
  const std::string shown = "evil\\x1b[2J\\x1b[31mred\\u202e";
  const std::string id = CreateKey(hostile);
  ASSERT_FALSE(id.empty());
  const auto list = [&](bool terminal) {
    const auto in = [terminal](const char* codes, const std::string& text) {
      return terminal ? "\x1b[" + std::string(codes) + "m" + text + "\x1b[0m" : text;
    };
    const std::string& name = terminal ? shown : hostile;
    return "Retrieving keys...\n\n" + in("32;1", "SUCCESS") + "\n\n" + in("1", "Key ID") +
           std::string(30, ' ') + "   " + in("1", "Key Name") + "   \n" + in("36;1", id) +
           "   " + name + "   \n\n";
  };
  for (const char* name : {"msys-1888ae32e00d56aa-pty0-to-master",
                           "cygwin-e022582115c10879-pty3-to-master"}) {
    SCOPED_TRACE(name);
    auto ran = OnPipe(name, {"list"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, list(true));
  }
  auto plain = OnPipe("veyra-not-a-terminal", {"list"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, list(false));
}

}  // namespace
