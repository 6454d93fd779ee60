// The command line: the input's lines are the words after the plugin's name, run through the
// real command tree with a fake session, captured output and an empty standard input. Parsing,
// usage and the checks before a request are reached; a request itself goes to a closed port on
// 127.0.0.1 and fails at once, so nothing leaves the machine. Whatever the words, the exit
// status is one of the documented ones, 0 to 5.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "framework/commandline/streams.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "tests/cmd/support/cmd_fixture.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/fakes/fake_environment.h"
#include "tests/support/temp_dir.h"

namespace {

struct CommandLineFuzzSession {
  testsupport::TempDir temp{"veyra-fuzz-cmd"};
  const std::string& dir = temp.path();
  std::ostringstream out, err;
  std::istringstream in;
  sys::FakeEnvironment env;
  std::shared_ptr<cmdtest::FakeContext> context;

  CommandLineFuzzSession() {
    env.Set("VY_PRIVATE_ADDR", "https://127.0.0.1:1");
    env.Set("VY_INSTANCE_ID", "d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11");
    sys::SetEnvironment(&env);
    terminal::SetOutput(&out);
    terminal::SetErrOutput(&err);
    commandline::SetDefaultStreams([this]() -> std::ostream& { return out; },
                                   [this]() -> std::ostream& { return err; });
    sys::SetIn(&in);
    context = std::make_shared<cmdtest::FakeContext>(dir + "/plugins/veyra");
  }
};

CommandLineFuzzSession& Session() {
  static CommandLineFuzzSession session;
  return session;
}

}  // namespace

VEYRA_FUZZ_TARGET(command_line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : FuzzText(data, size)) {
    if (c == '\n') {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.size() > 64) return 0;

  auto& session = Session();
  terminal::ScopedColors colors(false);
  session.out.str("");
  session.err.str("");
  session.in.clear();
  session.in.str("");
  int status = -1;
  try {
    auto root = cmd::VyRoot(session.context);
    status = root->Execute(words);
  } catch (const veyra::ProcessExit& exit) {
    status = exit.status;
  }
  // Scripts tell outcomes apart by the exit status: success, a failure, or the step of an
  // import-token command that failed; nothing else.
  FUZZ_CHECK(status >= 0 && status <= 5);
  return 0;
}
