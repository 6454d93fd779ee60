// The Windows plugin under wine and the Linux plugin, given the same command, the same files and
// the same emulator, print the same standard output and standard error, end with the same status
// and leave the same files, byte for byte. Each command runs twice from one starting state: once
// with build/veyra installed, once with the program VEYRA_E2E_PLUGIN names (veyra.exe under
// wine) in its place, the configuration put back in between.
//
// Two things differ by nature and are left out: every command exchanges the session's refresh
// token, which the service takes once, so each run starts from a login of its own and the
// tokens saved are new ones (compared as placeholders); and permission bits, which Windows does
// not have (wine gives a new file the Linux default, 0644 here, where the Linux plugin keeps
// 0600; on Windows a new file takes its folder's access list).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // relative path -> contents
};

class SameBytesTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* windows = std::getenv("VEYRA_E2E_PLUGIN");
    ASSERT_NE(windows, nullptr) << "VEYRA_E2E_PLUGIN names the Windows plugin's starter";
    windows_ = windows;
    e2e::EndToEndTest::SetUp();
    installed_ = dir_.at("config/plugins/veyra/veyra");
    ASSERT_TRUE(fs::exists(installed_));
  }

  // Every file of the test's directory but the installed plugin, with its permission bits.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file() || entry.path() == installed_) continue;
      const auto relative = fs::relative(entry.path(), dir_.path()).string();
      files[relative] = hosttest::ReadFile(entry.path().string());
    }
    return files;
  }

  void PutBack(const std::map<std::string, std::string>& files) {
    for (const auto& [relative, _] : Files()) {
      if (!files.contains(relative)) fs::remove(dir_.path() + "/" + relative);
    }
    for (const auto& [relative, text] : files) {
      const std::string path = dir_.path() + "/" + relative;
      fs::remove(path);
      hosttest::WriteFile(path, text, 0600);
    }
    // A refresh token of the session's own, as the run before spent the one put back.
    auto login = Zorcloud({"login", "--endpoint", emulator_->address(), "--apikey", e2e::kApiKey});
    ASSERT_EQ(login.status, 0) << login.err;
  }

  static std::string WithoutTokens(const std::string& text) {
    static const std::regex tokens(R"re("(IAMToken|IAMRefreshToken)": "[^"]*")re");
    return std::regex_replace(text, tokens, "\"$1\": \"<token>\"");
  }

  void Install(const std::string& plugin) {
    fs::copy_file(plugin, installed_, fs::copy_options::overwrite_existing);
  }

  // Runs `run` with each plugin installed in turn, from the same files; gives both outcomes.
  template <typename Run>
  std::pair<Outcome, Outcome> Both(Run run) {
    const auto before = Files();
    std::pair<Outcome, Outcome> both;
    for (auto* outcome : {&both.first, &both.second}) {
      PutBack(before);
      Install(outcome == &both.first ? hosttest::Built("veyra") : windows_);
      const hosttest::Ran ran = run();
      *outcome = {ran.status, ran.out, ran.err, Files()};
      for (auto& [_, text] : outcome->files) text = WithoutTokens(text);
    }
    PutBack(before);
    return both;
  }

  std::pair<Outcome, Outcome> BothVy(std::vector<std::string> words,
                                     const std::string& input = "") {
    words.insert(words.begin(), "vy");
    words.insert(words.begin(), zorcloud_);
    return Both([&] { return hosttest::Run(words, env_, input); });
  }

  // The plugin started by itself, as the host starts it, with the test's environment.
  std::pair<Outcome, Outcome> BothDirect(const std::vector<std::string>& words) {
    return Both([&] {
      std::vector<std::string> argv = {installed_};
      argv.insert(argv.end(), words.begin(), words.end());
      return hosttest::Run(argv, env_);
    });
  }

  static void ExpectSame(const std::pair<Outcome, Outcome>& both, const std::string& what) {
    const auto& [linux, windows] = both;
    EXPECT_EQ(windows.out, linux.out) << what << ": standard output";
    EXPECT_EQ(windows.err, linux.err) << what << ": standard error";
    EXPECT_EQ(windows.status, linux.status) << what << ": exit status";
    EXPECT_EQ(windows.files, linux.files) << what << ": the files left";
  }

  std::string windows_;
  std::string installed_;
};

TEST_F(SameBytesTest, MetadataHelpTextsAndAParserError) {
  ExpectSame(BothDirect({"SendMetadata"}), "SendMetadata");
  ExpectSame(BothVy({"--help"}), "vy --help");
  for (const char* command :
       {"create", "delete", "get", "list", "policy", "region-set", "rotate", "unwrap", "wrap"}) {
    ExpectSame(BothVy({command, "--help"}), std::string("vy ") + command + " --help");
  }
  for (const char* policy : {"get", "set"}) {
    ExpectSame(BothVy({"policy", policy, "--help"}), std::string("vy policy ") + policy);
  }
  const auto parser = BothVy({"list", "--no-such-flag"});
  EXPECT_NE(parser.first.status, 0);
  ExpectSame(parser, "a parser error");
}

TEST_F(SameBytesTest, RegionSetWritesTheSameSettings) {
  const auto both = BothVy({"region-set", "us-south"});
  EXPECT_EQ(both.first.status, 0) << both.first.out << both.first.err;
  ExpectSame(both, "vy region-set us-south");
}

TEST_F(SameBytesTest, KeyCommandsAgainstTheEmulator) {
  const std::string root = CreateKey("same-bytes-root");
  const std::string standard = CreateKey("same-bytes-standard", {"-s"});
  ASSERT_FALSE(root.empty());
  ExpectSame(BothVy({"list"}), "vy list");
  ExpectSame(BothVy({"list", "-o", "json"}), "vy list -o json");
  ExpectSame(BothVy({"get", root}), "vy get");
  ExpectSame(BothVy({"get", standard, "-o", "json"}), "vy get -o json");
  ExpectSame(BothVy({"get", "0f0f0f0f-0000-4000-8000-000000000000"}), "vy get of a missing key");

  const std::string dek = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
  const std::string wrapped = Vy({"wrap", root, "-p", dek, "-a", "tenant=same"});
  const std::string ciphertext = e2e::Cell(wrapped, 5, 0);
  ASSERT_FALSE(ciphertext.empty()) << wrapped;
  ExpectSame(BothVy({"unwrap", root, ciphertext, "-a", "tenant=same"}), "vy unwrap");
  ExpectSame(BothVy({"unwrap", root, ciphertext, "-a", "tenant=other"}), "vy unwrap, wrong AAD");
  ExpectSame(BothVy({"wrap", root, "-p", "not base64"}), "vy wrap of a bad plaintext");
  // Values read from files: the bytes as they are (a text mode would turn CR LF into LF and
  // stop at Ctrl-Z), and the system's errors in the same words.
  const std::string raw = dir_.at("raw.bin");
  hosttest::WriteFile(raw, std::string("\r\n\x1a\0 plaintext\r\n", 16));
  const std::string fromFile = Vy({"wrap", root, "-p", "fileb://" + raw, "-a", "tenant=same"});
  const auto unwrappedFile =
      BothVy({"unwrap", root, e2e::Cell(fromFile, 5, 0), "-a", "tenant=same", "-o", "json"});
  ExpectSame(unwrappedFile, "vy unwrap of bytes read from a file");
  EXPECT_NE(unwrappedFile.second.out.find("DQoaACBwbGFpbnRleHQNCg=="), std::string::npos)
      << unwrappedFile.second.out;
  ExpectSame(BothVy({"wrap", root, "-p", "fileb://" + dir_.at("missing.bin")}),
             "vy wrap of a missing file");
  ExpectSame(BothVy({"wrap", root, "-p", "fileb://" + dir_.path()}), "vy wrap of a directory");
  const auto fromInput = BothVy({"unwrap", root, "-", "-a", "tenant=same", "-o", "json"},
                                e2e::Cell(fromFile, 5, 0) + "\n");
  ExpectSame(fromInput, "vy unwrap of a ciphertext on standard input");

  // A new key and a wrapped key hold what the service makes anew each time (the key's ID and
  // creation time, the ciphertext); those are compared as placeholders, and each plugin reads
  // what the other made.
  static const std::regex made_anew(
      R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[A-Za-z0-9+/]{40,}={0,2}|)"
      R"(\d{4}-\d\d-\d\d[T ][0-9:.]+(Z|[+-]\d\d:?\d\d)?( [+-]\d{4})?( [A-Z]+)?)");
  auto masked = [](std::pair<Outcome, Outcome> both) {
    for (auto* outcome : {&both.first, &both.second}) {
      outcome->out = std::regex_replace(outcome->out, made_anew, "<made anew>");
    }
    return both;
  };
  const auto created = BothVy({"create", "same-bytes-new"});
  ExpectSame(masked(created), "vy create");
  // A name that is UTF-8 beyond ASCII reaches the service as the same bytes (the Windows
  // plugin takes its words from the UTF-16 command line).
  ExpectSame(masked(BothVy({"create", "schl\u00fcssel-\u00b1-\u65e5\u672c", "-o", "json"})),
             "vy create with a UTF-8 name");
  const auto createdJson = BothVy({"create", "same-bytes-new", "-o", "json"});
  ExpectSame(masked(createdJson), "vy create -o json");
  const auto wraps = BothVy({"wrap", root, "-p", dek, "-a", "tenant=same"});
  ExpectSame(masked(wraps), "vy wrap");
  for (const auto* made : {&wraps.first, &wraps.second}) {
    const std::string other = e2e::Cell(made->out, 5, 0);
    const auto unwrapped = BothVy({"unwrap", root, other, "-a", "tenant=same", "-o", "json"});
    ExpectSame(unwrapped, "vy unwrap of what a plugin wrapped");
    EXPECT_NE(unwrapped.second.out.find(dek), std::string::npos) << unwrapped.second.out;
  }
}

}  // namespace
