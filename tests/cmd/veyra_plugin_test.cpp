// The plugin entry: the metadata the host reads, the login check before any command, and the
// built `veyra` binary answering the host as a separate process from a plugin directory.
#include "veyra_plugin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/commandline/streams.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/plugin/start.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// Checks the plugin at three depths: through the start routine, through VeyraPlugin::Run with the
// fixture's context, and as a separate process started by a shell. The in-process tests point the
// terminal output at local string streams, while the process tests read a pipe. This constant is
// the expected answer to SendMetadata for both the start routine and the process, compared byte
// for byte. Its pieces are raw strings, so each \n in them is a backslash and an n, as JSON
// escapes a line feed, and the whole record is one line without a final line feed.
const std::string kMetadata =
    R"({"Name":"veyra","Aliases":null,"Version":{"Major":0,"Minor":3,"Build":7},)"
    R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":null,"Commands":[{)"
    R"("Namespace":"","Name":"vy","Alias":"","Aliases":null,)"
    R"("Description":"Plug-in for the Zor Veyra service","Usage":")"
    R"(zorcloud vy command [arguments...] [command options]\n\nCOMMANDS:\n)"
    R"(  create       Create a key or import your own key.\n)"
    R"(  delete       Delete a key. The key and its associated data are permanently deleted. )"
    R"(This action cannot be undone.\n)"
    R"(  get          Get a key. The key and its associated data will be displayed.\n)"
    R"(  list         List the keys that are available in your service instance.\n)"
    R"(  policy       Manage policies that are associated with a key.\n)"
    R"(  region-set   Target a different Veyra regional endpoint.\n)"
    R"(  rotate       Rotate a root key.\n)"
    R"(  unwrap       Unwrap a data encryption key.\n)"
    R"(  wrap         Wrap a data encryption key.\n\n)"
    R"(Use \"zorcloud vy [command] --help\" for more information about a command.\n\n)"
    R"(OPTIONS:\n)"
    R"(  -h, --help                 Show help for vy\n)"
    R"(  -i, --instance-id string   Target a service instance for the Zor Veyra plug-in. )"
    R"(You can use this flag instead of an environment variable.\n\n)"
    R"(ENVIRONMENT VARIABLES:\n)"
    R"(  VY_INSTANCE_ID=vy_instance_id      The Veyra instance ID to target for operations.",)"
    R"("Flags":null,"Hidden":false,"Stage":""}],"SDKVersion":{"Major":0,"Minor":3,"Build":0},)"
    R"("DelegateBashCompletion":false})";

// The record carries SDKVersion 0.3.0 although the plugin itself reports 0.0.0; the start routine
// fills it in on the way out.
TEST(Metadata, SendMetadataWritesTheCompactRecordWithTheFrameworkVersion) {
  std::ostringstream out;
  terminal::SetOutput(&out);
  veyra::VeyraPlugin plugin;
  EXPECT_EQ(plugin::StartWithArgs(plugin, {"SendMetadata"}), 0);
  // Detaches the local stream before it goes out of scope, so later terminal output cannot reach a
  // destroyed object.
  terminal::SetOutput(nullptr);
  EXPECT_EQ(out.str(), kMetadata);
  EXPECT_EQ(plugin.context, nullptr) << "the metadata query builds no context";
}

// Calls GetMetadata directly, without the start routine, so the framework version is still at its
// zero value here.
TEST(Metadata, GetMetadataLeavesTheFrameworkVersionToTheStartRoutine) {
  veyra::VeyraPlugin plugin;
  plugin::PluginMetadata metadata = plugin.GetMetadata();
  EXPECT_EQ(metadata.SDKVersion.String(), "0.0.0");
  EXPECT_EQ(metadata.Version.String(), "0.3.7");
  EXPECT_EQ(metadata.NameAndAliases(), std::vector<std::string>{"veyra"});
}

TEST(Metadata, NameAndAliasesOfACommandFallBackToTheOlderAlias) {
  plugin::Command command;
  command.Name = "vy";
  command.Alias = "v";
  EXPECT_EQ(command.NameAndAliases(), (std::vector<std::string>{"vy", "v"}));
  // Once Aliases is set, the single Alias no longer counts: "v" is still stored in the command but
  // is missing from the result.
  command.Aliases = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(command.NameAndAliases(), (std::vector<std::string>{"vy", "a", "b"}));
}

// A plugin that records what the start routine hands it and may stop like a configuration
// error does.
class RecordingPlugin : public plugin::Plugin {
 public:
  plugin::PluginMetadata GetMetadata() override {
    plugin::PluginMetadata metadata;
    metadata.Name = "veyra";
    return metadata;
  }
  int Run(std::shared_ptr<plugin::PluginContext> context,
          const std::vector<std::string>& args) override {
    // The words and the settings result are stored before the possible throw, so a test can read
    // them even after a stop.
    received = args;
    // The settings store lives in the plugin's directory.
    settingSaved = context->PluginConfig().Set("PROBE", "1").has_value();
    // A thrown ProcessExit takes the place of a return value; zero cannot be sent this way,
    // because it means "do not stop".
    if (stop) throw veyra::ProcessExit{stop};
    return 0;
  }
  int stop = 0;
  std::vector<std::string> received;
  bool settingSaved = false;
};

// Only the exact single word SendMetadata is the metadata query. A further word, another letter
// case or no words at all goes to Run unchanged.
TEST(StartWithArgs, HandsEveryOtherInvocationToRunAndReturnsAStopsStatus) {
  const testsupport::TempDir temp("veyra-start");
  const std::string& dir = temp.path();
  sys::FakeEnvironment env{{"ZORCLOUD_CONFIG_HOME", dir}, {"HOME", dir}};
  // Puts the fake environment in force for this scope, so the settings file is created below the
  // temporary directory and not in the real home of whoever runs the test.
  sys::ScopedEnvironment scoped(env);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"SendMetadata", "x"}, {"sendmetadata"}, {}, {"vy", "list", "-i", "X"}}) {
    // A new plugin for each round keeps the words and the flag of the last round out of this one.
    // The directory is shared, so settingSaved is what shows that this round wrote its setting.
    RecordingPlugin plugin;
    EXPECT_EQ(plugin::StartWithArgs(plugin, args), 0);
    EXPECT_EQ(plugin.received, args);
    EXPECT_TRUE(plugin.settingSaved);
    EXPECT_TRUE(std::filesystem::exists(dir + "/plugins/veyra/config.json"));
  }
  RecordingPlugin stopping;
  stopping.stop = 3;
  // Run leaves by throwing ProcessExit{3}; the start routine has to catch it and return the 3.
  EXPECT_EQ(plugin::StartWithArgs(stopping, {"vy"}), 3);
}

class PluginRun : public CmdTest {
 protected:
  // Calls Run directly with the fixture's context, bypassing the start routine, so SendMetadata
  // gets no special treatment here. Terminal output and command-line streams are both redirected
  // to the same pair of buffers, so the result holds the text of either route.
  cmdtest::RunResult RunPlugin(std::vector<std::string> args) {
    std::ostringstream out, err;
    terminal::SetOutput(&out);
    terminal::SetErrOutput(&err);
    commandline::SetDefaultStreams([&]() -> std::ostream& { return out; },
                                   [&]() -> std::ostream& { return err; });
    veyra::VeyraPlugin plugin;
    cmdtest::RunResult result;
    result.status = plugin.Run(context_, args);
    result.out = out.str();
    result.err = err.str();
    // The two stream functions refer to this method's local buffers and must be removed before it
    // returns.
    commandline::SetDefaultStreams(nullptr, nullptr);
    return result;
  }
};

TEST_F(PluginRun, NotLoggedInStopsEveryInvocationWithStatusOne) {
  context_->loggedIn = false;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"vy", "list"}, {"other"}, {}, {"SendMetadata", "x"}, {"sendmetadata"}}) {
    auto r = RunPlugin(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Not logged in to the Zor Cloud CLI. Use 'zorcloud login' to log in.\n");
    EXPECT_EQ(r.err, "");
  }
  // No request reached the local service in any round, so the login check comes before any work of
  // a command.
  EXPECT_TRUE(server_.Requests().empty());
}

// With an empty CLI name the hint is built from "" and " login", so the space stays inside the
// quotes and is coloured together with the word.
TEST_F(PluginRun, NotLoggedInWithoutACLINameQuotesAColouredLeadingSpace) {
  terminal::ScopedColors on(true);
  context_->loggedIn = false;
  context_->cliName = "";
  auto r = RunPlugin({"vy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Not logged in to the Zor Cloud CLI. Use '" + terminal::CommandColor(" login") +
                       "' to log in.\n");
}

// Words outside the vy namespace are ignored silently with status 0, while an unknown command
// inside it fails with 1.
TEST_F(PluginRun, LoggedInRunsOnlyTheVyNamespace) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"other", "list"}, {"SendMetadata", "x"}}) {
    auto r = RunPlugin(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  auto vy = RunPlugin({"vy"});
  EXPECT_EQ(vy.status, 0);
  EXPECT_TRUE(vy.err.starts_with("NAME:\n  zorcloud vy - Plug-in")) << vy.err;
  auto unknown = RunPlugin({"vy", "lst"});
  EXPECT_EQ(unknown.status, 1);
}

// The built plugin, copied into the plugin directory of a throw-away host configuration
// directory (ZORCLOUD_CONFIG_HOME), run the way the host runs it.
class PluginProcess : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VEYRA_PLUGIN_BINARY
    // A skip in SetUp also keeps the test body from running, so the tests never start a binary
    // that was not built.
    GTEST_SKIP() << "the veyra executable is not part of this build";
#else
    const std::filesystem::path built = VEYRA_PLUGIN_BINARY;
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    home_ = homeDir_.path();
    // Matches the ZORCLOUD_CONFIG_HOME that Start passes, so the plugin's settings file lands
    // beside the copied binary.
    pluginDir_ = home_ + "/.zorcloud/plugins/veyra";
    std::filesystem::create_directories(pluginDir_);
    std::filesystem::copy_file(built, pluginDir_ + "/veyra");
#endif
  }

  // Runs the plugin with a clean environment; returns {status, stdout}.
  std::pair<int, std::string> Start(const std::string& args) {
    // The paths are quoted for the shell but args is not, so "vy region-set eu-de" arrives as
    // three words. env -i drops every inherited variable, and error output is discarded, so only
    // standard output reaches the pipe.
    const std::string command = "cd '" + home_ + "' && env -i HOME='" + home_ +
                                "' ZORCLOUD_CONFIG_HOME='" + home_ + "/.zorcloud' '" + pluginDir_ +
                                "/veyra' " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code, so the code has to be extracted; -1 stands
    // for an end that was not a normal exit.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  // Lists paths relative to the home directory, names only and not contents. Directory iteration
  // has no fixed order, so the list is sorted to make two snapshots comparable.
  std::vector<std::string> FilesUnderHome() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
      files.push_back(entry.path().string().substr(home_.size()));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  testsupport::TempDir homeDir_{"veyra-plugin-run"};
  std::string home_;
  std::string pluginDir_;
};

TEST_F(PluginProcess, AnswersSendMetadataWithoutTouchingAnyFile) {
  // Taken after SetUp, so the copied binary is already in the list and only files made by the run
  // would differ.
  const auto before = FilesUnderHome();
  auto [status, out] = Start("SendMetadata");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, kMetadata);
  EXPECT_EQ(FilesUnderHome(), before);
}

TEST_F(PluginProcess, NotLoggedInEndsWithStatusOne) {
  auto [status, out] = Start("vy list");
  EXPECT_EQ(status, 1);
  // The cleaned environment carries no CLI name, hence the same leading space as in the test with
  // an empty name.
  EXPECT_EQ(out, "Not logged in to the Zor Cloud CLI. Use ' login' to log in.\n");
}

TEST_F(PluginProcess, LoggedInRunsTheCommandTreeAndEndsWithItsStatus) {
  {
    // The enclosing block closes the stream, which flushes the file before the plugin process
    // reads it.
    std::ofstream config(home_ + "/.zorcloud/config.json");
    config << R"({"IAMToken":"Bearer x","Region":"us-south"})";
  }
  auto [setStatus, setOut] = Start("vy region-set eu-de");
  EXPECT_EQ(setStatus, 0);
  EXPECT_EQ(setOut, "OK\n\n");
  std::ifstream settings(pluginDir_ + "/config.json");
  std::stringstream stored;
  stored << settings.rdbuf();
  // The stored file is compared whole: two-space indentation and no line feed after the closing
  // brace.
  EXPECT_EQ(stored.str(), "{\n  \"TARGET_REGION\": \"eu-de\"\n}");

  EXPECT_EQ(Start("vy lst").first, 1);
  EXPECT_EQ(Start("vy policy").first, 1);
  EXPECT_EQ(Start("vy").first, 0);
}

}  // namespace
