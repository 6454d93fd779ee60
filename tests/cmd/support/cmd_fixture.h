// The fixture of the command tests: a fake plugin context (the plugin settings in a temporary
// directory, a region, the login, a scripted token refresh), a local HTTPS key service on
// 127.0.0.1 trusted through SSL_CERT_FILE, a fake environment, captured standard output and
// error with colours off, scripted standard input, and Run({"vy", ...}) which executes the
// command tree the way the plugin does after its login check.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/common/error.h"
#include "tests/support/fakes/fake_environment.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/plugin/plugin_config.h"
#include "framework/plugin/plugin_context.h"
#include "tests/support/https_server.h"
#include "tests/support/temp_dir.h"

namespace cmdtest {

/// The global options section that ends the usage of every service command.
inline const std::string kGlobalOptions =
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

/// The session a command sees. The settings store is the real one over "config.json" in
/// `pluginDir`; everything else is a public field a test sets.
class FakeContext : public plugin::PluginContext {
 public:
  explicit FakeContext(std::string pluginDir);

  bool loggedIn = true;
  std::string cliName = "zorcloud";
  models::Region region{"us-south", "us-south"};
  std::string locale = "en_US";
  /// The refresh's result; "Bearer test-access-token" unless a test replaces it.
  std::function<veyra::Result<std::string>()> refresh;
  /// How often RefreshIAMToken was called, and the attempts the last call allowed.
  int refreshCalls = 0;
  int refreshAttempts = 0;

  std::string CLIName() const override { return cliName; }
  models::Region CurrentRegion() const override { return region; }
  bool IsLoggedIn() const override { return loggedIn; }
  std::string Locale() const override { return locale; }
  plugin::PluginConfig& PluginConfig() override { return *config_; }
  veyra::Result<std::string> RefreshIAMToken(int attempts) override;

 private:
  std::string dir_;
  std::unique_ptr<plugin::PluginConfig> config_;
};

/// What one invocation printed and the exit status it ended with.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

/// Base fixture of the command tests. Each test gets a fresh temporary directory (the plugin
/// settings live in its "plugins/veyra"), a started key service, and an environment holding
/// SSL_CERT_FILE (the service's CA), VY_PRIVATE_ADDR (the service) and VY_INSTANCE_ID
/// (kInstanceID); tests change env_ to take any of them away.
class CmdTest : public ::testing::Test {
 protected:
  /// A valid instance ID, present in the environment by default.
  static constexpr const char* kInstanceID = "d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11";

  CmdTest();
  ~CmdTest() override;
  void SetUp() override;

  /// Runs the words `words` (beginning with "vy") through the command tree with fresh option
  /// state and returns the status and what was printed during the run.
  RunResult Run(std::vector<std::string> words);
  /// Makes `text` the standard input of the next runs.
  void SetInput(std::string text);
  /// The plugin settings file as it is on disk ("" when absent).
  std::string SettingsFile() const;
  /// "<base URL>" of the local key service.
  std::string ServiceURL() const { return server_.BaseURL(); }

  testsupport::TempDir tempHolder_{"veyra-cmd"};
  /// The test's own temporary directory.
  const std::string& tempDir_ = tempHolder_.path();
  sys::FakeEnvironment env_;
  testsupport::HttpsServer server_;
  std::shared_ptr<FakeContext> context_;

 private:
  std::optional<sys::ScopedEnvironment> scopedEnv_;
  std::optional<terminal::ScopedColors> colors_;
  std::ostringstream out_, err_;
  std::istringstream in_;
};

/// A JSON reply of the key service with `status` and `body`.
testsupport::Reply JSONReply(int status, std::string body);

}  // namespace cmdtest
