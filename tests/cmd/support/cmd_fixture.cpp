#include "tests/cmd/support/cmd_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "framework/commandline/streams.h"
#include "framework/common/http/http.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/plugin/plugin_config_store.h"

namespace cmdtest {

testsupport::Reply JSONReply(int status, std::string body) {
  testsupport::Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The settings store is built from dir_, since pluginDir has been moved from; dir_ must stay
// declared before config_.
FakeContext::FakeContext(std::string pluginDir)
    : dir_(std::move(pluginDir)), config_(plugin::NewPluginConfig(dir_)) {}

veyra::Result<std::string> FakeContext::RefreshIAMToken(int attempts) {
  ++refreshCalls;
  refreshAttempts = attempts;
  if (refresh) return refresh();
  return std::string("Bearer test-access-token");
}

CmdTest::CmdTest() = default;

CmdTest::~CmdTest() {
  // A connection still being opened ahead (a command whose refresh failed drops it unused)
  // reads the environment seam and the server: it ends before they go.
  http::EndPreconnects();
  server_.Stop();
  commandline::SetDefaultStreams(nullptr, nullptr);
  terminal::SetOutput(nullptr);
  terminal::SetErrOutput(nullptr);
  sys::SetIn(nullptr);
}

void CmdTest::SetUp() {
  ASSERT_FALSE(tempDir_.empty()) << "cannot create a temporary directory";
  auto started = server_.Start();
  ASSERT_TRUE(started) << started.error().message;

  env_.Set("SSL_CERT_FILE", server_.CAFile());
  env_.Set("VY_PRIVATE_ADDR", server_.BaseURL());
  env_.Set("VY_INSTANCE_ID", kInstanceID);
  scopedEnv_.emplace(env_);
  colors_.emplace(false);

  context_ = std::make_shared<FakeContext>(tempDir_ + "/plugins/veyra");

  terminal::SetOutput(&out_);
  terminal::SetErrOutput(&err_);
  commandline::SetDefaultStreams([this]() -> std::ostream& { return out_; },
                                 [this]() -> std::ostream& { return err_; });
  sys::SetIn(&in_);
}

RunResult CmdTest::Run(std::vector<std::string> words) {
  out_.str("");
  err_.str("");
  RunResult result;
  try {
    auto root = cmd::VyRoot(context_);
    // The first word ("vy") stands where the program's name would.
    std::vector<std::string> args(words.empty() ? words.end() : words.begin() + 1, words.end());
    result.status = root->Execute(args);
  } catch (const veyra::ProcessExit& stop) {
    result.status = stop.status;
  }
  result.out = out_.str();
  result.err = err_.str();
  return result;
}

void CmdTest::SetInput(std::string text) {
  // Replacing the text does not reset the end-of-file state that an earlier run may have left.
  in_.clear();
  in_.str(std::move(text));
}

std::string CmdTest::SettingsFile() const {
  std::ifstream file(tempDir_ + "/plugins/veyra/config.json", std::ios::binary);
  if (!file) return "";
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace cmdtest
