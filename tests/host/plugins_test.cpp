// Installing the plugin binary and running it through the built zorcloud: the files the
// install leaves, the metadata query, and the vy namespace handed over word for word with
// the standard streams and the exit status passed through.
#include "host/plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/fakes/fake_environment.h"
#include "host/cli.h"
#include "tests/host/run_process.h"

namespace host {
namespace {

using hosttest::Mode;
using hosttest::ReadFile;
using hosttest::WriteFile;

// A stand-in plugin: metadata on request, otherwise it reports what it was given.
constexpr char kFakePlugin[] = R"(#!/bin/sh
if [ "$#" = 1 ] && [ "$1" = SendMetadata ]; then printf '{"Name":"veyra","Commands":[]}'; exit 0; fi
echo "argc=$#"
for word in "$@"; do echo "[$word]"; done
echo "cli=$ZORCLOUD_CLI"
read line
echo "stdin=$line"
echo "to stderr" >&2
[ "$2" = die ] && kill -9 $$
exit 7
)";

// Each test has its own temporary home. Calls made in this process find it through env_, and child
// processes find it through the map Zorcloud() passes, so both must name the same directories.
class PluginsTest : public ::testing::Test {
 protected:
  // The config directory is left uncreated on purpose for the tests: the modes checked after an
  // install are then those the install itself gave.
  void SetUp() override {
    env_.Set("HOME", dir_.at("home"));
    env_.Set("ZORCLOUD_CONFIG_HOME", dir_.at("config"));
    WriteFile(dir_.at("fake-plugin"), kFakePlugin, 0700);
  }

  // Spelled out by hand rather than asked of PluginBinary, so that PluginBinary can itself be
  // checked against it.
  std::string Installed() const { return dir_.at("config/plugins/veyra/veyra"); }

  /// Runs the built zorcloud with this test's configuration home.
  hosttest::Ran Zorcloud(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                         const std::string& input = "") {
    args.insert(args.begin(), hosttest::Built("host/zorcloud"));
    // emplace keeps an entry that is already there, so a test's own value for either variable
    // wins. The child sees this map plus PATH and nothing of env_.
    env.emplace("ZORCLOUD_CONFIG_HOME", dir_.at("config"));
    env.emplace("HOME", dir_.at("home"));
    return hosttest::Run(args, env, input);
  }

  // The order matters: scope_ refers to env_, so env_ has to be built before it and destroyed
  // after it.
  hosttest::TempDir dir_;
  sys::FakeEnvironment env_;
  sys::ScopedEnvironment scope_{env_};
};

TEST_F(PluginsTest, InstallCopiesAsideWithPrivateDirectoriesAndAnExecutableBinary) {
  auto installed = InstallPlugin(dir_.at("fake-plugin"), kVeyraPlugin);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, Installed());
  EXPECT_EQ(ReadFile(Installed()), kFakePlugin);
  // The source was written with mode 0700, so 0755 shows that the install sets the mode and does
  // not copy it.
  EXPECT_EQ(Mode(Installed()), 0755);
  EXPECT_EQ(Mode(dir_.at("config")), 0700);
  EXPECT_EQ(Mode(dir_.at("config/plugins")), 0700);
  EXPECT_EQ(Mode(dir_.at("config/plugins/veyra")), 0700);

  // A reinstall replaces the binary whole and leaves no file aside; a directory that was
  // already there keeps its mode.
  ASSERT_EQ(chmod(dir_.at("config").c_str(), 0750), 0);
  // This source has no execute bit at all, yet the installed file must again come out as 0755.
  WriteFile(dir_.at("newer"), "#!/bin/sh\nexit 0\n", 0644);
  ASSERT_TRUE(InstallPlugin(dir_.at("newer"), kVeyraPlugin));
  EXPECT_EQ(ReadFile(Installed()), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(Mode(Installed()), 0755);
  EXPECT_EQ(Mode(dir_.at("config")), 0750);
  // A temporary file left beside the binary would make this count 2.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.at("config/plugins/veyra"))) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(PluginsTest, InstallRefusesWhatIsNotAFileAndNamesThatLeaveThePluginDirectory) {
  auto missing = InstallPlugin(dir_.at("nothing-here"), kVeyraPlugin);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("cannot open ")) << missing.error().message;
  // The directory exists, so it gets past the "cannot open" case above and is refused for its
  // kind, with a message of its own.
  auto directory = InstallPlugin(dir_.path(), kVeyraPlugin);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, dir_.path() + " is not a file");
  EXPECT_FALSE(std::filesystem::exists(Installed()));

  // The empty name and "." would point at the plugins directory itself, ".." and "../veyra" above
  // it, and "a/b" below a plugin's own directory. "x y" would stay inside and is refused all the
  // same.
  for (const char* name : {"", ".", "..", "../veyra", "a/b", "x y"}) {
    EXPECT_FALSE(PluginBinary(name)) << "'" << name << "'";
  }
  EXPECT_EQ(PluginBinary("veyra").value(), Installed());
}

TEST_F(PluginsTest, MetadataPrintsWhatThePluginSentAndRejectsOtherOutput) {
  // This has to run before the install below, while the configuration home is still empty.
  auto notInstalled = Zorcloud({"plugin", "metadata", "veyra"});
  EXPECT_EQ(notInstalled.status, 1);
  EXPECT_EQ(notInstalled.err,
            "zorcloud: the plugin veyra is not installed; install it with 'zorcloud plugin "
            "install PATH'\n");

  // Only this install goes through the command line. The later ones call InstallPlugin in this
  // process and replace the same binary, because both ways read the same configuration home.
  auto install = Zorcloud({"plugin", "install", dir_.at("fake-plugin")});
  EXPECT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "OK\nPlugin veyra installed as " + Installed() + "\n");

  auto metadata = Zorcloud({"plugin", "metadata", "veyra"});
  EXPECT_EQ(metadata.status, 0) << metadata.err;
  // The script prints its object without a newline, so the one expected here is added by zorcloud.
  EXPECT_EQ(metadata.out, "{\"Name\":\"veyra\",\"Commands\":[]}\n");

  // Exit status 0 is not enough: this plugin succeeds but prints text that is no JSON object.
  WriteFile(dir_.at("chatty"), "#!/bin/sh\necho hello\n", 0700);
  ASSERT_TRUE(InstallPlugin(dir_.at("chatty"), kVeyraPlugin));
  auto chatty = Zorcloud({"plugin", "metadata", "veyra"});
  EXPECT_EQ(chatty.status, 1);
  EXPECT_EQ(chatty.err, "zorcloud: the plugin veyra sent no metadata object\n");

  // The reverse case: the output is a valid object, but status 3 makes the query fail.
  WriteFile(dir_.at("failing"), "#!/bin/sh\nprintf '{}'\nexit 3\n", 0700);
  ASSERT_TRUE(InstallPlugin(dir_.at("failing"), kVeyraPlugin));
  auto failing = Zorcloud({"plugin", "metadata", "veyra"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err,
            "zorcloud: the plugin veyra ended with status 3 when asked for its metadata\n");
}

TEST_F(PluginsTest, VyHandsTheWordsOverUnchangedAndReturnsThePluginsStatus) {
  ASSERT_TRUE(InstallPlugin(dir_.at("fake-plugin"), kVeyraPlugin));
  // An empty word, a word with a space and shell syntax would each be lost, split or run if a
  // shell handled the command line on the way. The script counts vy itself, hence argc=6.
  auto ran = Zorcloud({"vy", "wrap", "", "a b", "$(touch pwned); *", "--x=1"}, {}, "typed\n");
  EXPECT_EQ(ran.status, 7);
  EXPECT_EQ(ran.out,
            "argc=6\n[vy]\n[wrap]\n[]\n[a b]\n[$(touch pwned); *]\n[--x=1]\ncli=zorcloud\n"
            "stdin=typed\n");
  EXPECT_EQ(ran.err, "to stderr\n");
  // The path is relative because the child inherits this process's working directory, where a
  // shell that ran the substitution would have left the file.
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // A CLI name the user set is left alone; a plugin killed by a signal gives 128 + signal.
  auto died = Zorcloud({"vy", "die"}, {{"ZORCLOUD_CLI", "zc"}});
  // The script finds "die" as $2, after vy, and sends itself signal 9, which gives 137. Decode
  // yields the same number whether zorcloud exits with 137 or is itself ended by the signal.
  EXPECT_EQ(died.status, 128 + 9);
  EXPECT_NE(died.out.find("cli=zc\n"), std::string::npos) << died.out;
}

// Main is called in this process with string streams, so no built program is needed, and the
// configuration home is a path that does not exist.
TEST(HostCommandLine, HelpAndMistakes) {
  sys::FakeEnvironment env{{"HOME", "/nonexistent"}, {"ZORCLOUD_CONFIG_HOME", "/nonexistent/c"}};
  sys::ScopedEnvironment scope(env);
  for (std::vector<std::string> help : {std::vector<std::string>{}, {"help"}, {"--help"}, {"-h"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(Main(help, out, err), 0);
    EXPECT_EQ(out.str(), kUsage);
    EXPECT_EQ(err.str(), "");
  }
  // The message is held without the "zorcloud: " prefix and the final newline, which the
  // comparison below adds to every row.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Options appear both as "--endpoint URL" and as "--endpoint=URL". The key file row gives a
  // well-formed endpoint, so that the unreadable file is the mistake reported.
  const Case cases[] = {
      {{"bogus"}, "'bogus' is not a zorcloud command; see 'zorcloud --help'"},
      {{"login", "--apikey", "k"}, "login needs the token service address: --endpoint URL"},
      {{"login", "--endpoint", "https://x"},
       "login needs an API key: --apikey KEY, --apikey @FILE or ZORCLOUD_API_KEY"},
      {{"login", "--endpoint"}, "--endpoint needs a value"},
      {{"login", "--bogus=1"}, "login has no option --bogus"},
      {{"login", "stray"}, "login takes no argument 'stray'"},
      {{"login", "--endpoint=https://x", "--apikey=@/nonexistent/key"},
       "cannot read the API key file /nonexistent/key"},
      {{"logout", "now"}, "logout takes no arguments"},
      {{"plugin"}, "plugin needs a sub-command: install PATH or metadata NAME"},
      {{"plugin", "install"}, "plugin install needs exactly one PATH"},
      {{"plugin", "metadata", "a", "b"}, "plugin metadata needs exactly one plugin NAME"},
      {{"plugin", "remove", "veyra"}, "unknown plugin sub-command 'remove'"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(Main(c.args, out, err), 1) << c.message;
    EXPECT_EQ(err.str(), std::string("zorcloud: ") + c.message + "\n");
  }
}

}  // namespace
}  // namespace host
