// VY_MAX_ATTEMPTS against an emulator told to fail on purpose (--fault): one row per operation
// and kind of failure, with the attempts made (one more than the retries the trace tells), what
// the user sees once the retries are over (exactly what one attempt shows), and what the
// service did. A faulted request is never acted on by the emulator, so a retry that should not
// have been made shows in its state.
#include <algorithm>
#include <cctype>
#include <regex>

#include "tests/e2e/e2e_fixture.h"

namespace e2e::retries {
namespace {

// What a row sets up before the faults start.
enum class Setup {
  kNothing,
  kRootKey,      // a root key, $KEY in the words and texts
  kCiphertext,   // a root key and a ciphertext made with it, $CIPHER
  kImportToken,  // an import token that allows one retrieval
};

// What the service must hold afterwards.
enum class After {
  kNothing,
  kNoKey,             // no key was created
  kOneKey,            // exactly one key was created
  kKeyUnchanged,      // $KEY is there, at the version it had
  kNoImportToken,     // no import token was created
  kRetrievalUnspent,  // the import token's one retrieval is still there
};

struct Row {
  std::string name = {};
  std::vector<std::string> faults = {};  // --fault values
  std::vector<std::string> words = {};   // after "vy"
  std::string attempts = "3";            // VY_MAX_ATTEMPTS; empty: unset
  Setup setup = Setup::kNothing;
  int status = 0;
  // Standard output without the trace's retry lines ($ADDR: the service; compared Masked).
  std::string out = {};
  bool again = false;  // `out` is what the words show when run once more without faults
  int made = 1;        // attempts made: one more than the retries told
  After after = After::kNothing;
  std::string told = {};  // a text one of the retry lines holds (empty: none checked)
  std::map<std::string, std::string> env = {};
};

// Failing rows are named by their name.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const std::string kFault = "The emulator was asked to fail this request (--fault)";
const std::string kEmptyList = "Retrieving keys...\n\nSUCCESS\n\nKey ID   Key Name   \n\n";
const std::string kCreating =
    std::string("Creating key: 'k', in instance: '") + kInstance + "'...\n\n";
const std::string kRotating = "Rotating root key...\n\n";
std::string Failed(const std::string& reason) { return "FAILED\n\n" + reason + "\n\n"; }
const std::string kAnyID = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";

// What changes from one run to the next made neutral: IDs become kAnyID, times "<time>",
// ciphertexts "*". A time drops the trailing zeros of its fraction, so its length, and the padding
// of the table it stands in, vary from run to run: runs of spaces become one.
std::string Masked(std::string text) {
  static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? \+0000 UTC)");
  static const std::regex cipher(R"("Ciphertext": "[^"]*")");
  static const std::regex spaces(" {2,}");
  text = std::regex_replace(text, id, kAnyID);
  text = std::regex_replace(text, cipher, "\"Ciphertext\": \"*\"");
  text = std::regex_replace(text, time, "<time>");
  return std::regex_replace(text, spaces, " ");
}

class Retries : public EndToEndTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {}

  // Starts the emulator with its state in a file, logs in and installs the plugin, sets the
  // row up, then starts it again on the same state with the faults: the login and the set-up
  // never meet them.
  void Prepare(const Row& row) {
    const std::string state = dir_.at("state.json");
    Start({"--state", state});
    if (HasFailure()) return;
    if (row.setup == Setup::kRootKey || row.setup == Setup::kCiphertext) {
      key_ = CreateKey("root");
      ASSERT_FALSE(key_.empty());
      version_ = Version();
    }
    if (row.setup == Setup::kCiphertext) {
      auto wrapped = gojson::Parse(Vy({"wrap", key_, "-p", "c2VjcmV0", "--output", "json"}));
      ASSERT_TRUE(wrapped && wrapped->contains("Ciphertext")) << (wrapped ? wrapped->dump() : "");
      cipher_ = (*wrapped)["Ciphertext"].get<std::string>();
    }
    if (row.setup == Setup::kImportToken) {
      Vy({"import-token", "create", "-e", "600", "-m", "1"});
    }
    emulator_.reset();
    std::vector<std::string> args = {"--api-key", kApiKey, "--state", state};
    for (const auto& fault : row.faults) {
      args.push_back("--fault");
      args.push_back(fault);
    }
    emulator_ = std::make_unique<hosttest::EmulatorProcess>(dir_.path(), args);
    ASSERT_TRUE(emulator_->ok()) << "veyra-emulator did not start again";
    env_["SSL_CERT_FILE"] = emulator_->caFile();
    env_["VY_PRIVATE_ADDR"] = emulator_->address();
    // The session names the first emulator's token service.
    env_["IAM_ENDPOINT"] = emulator_->address();
  }

  std::string Version() {
    auto key = gojson::Parse(Vy({"get", key_, "--output", "json"}));
    if (!key || !key->is_array() || key->empty()) return "<none>";
    return (*key)[0]["keyVersion"]["id"].get<std::string>();
  }

  // The text with $KEY, $CIPHER and $ADDR filled in.
  std::string Filled(std::string text) const {
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"$KEY", key_},
                                      {"$CIPHER", cipher_},
                                      {"$ADDR", emulator_->address()}}) {
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        at += value.size();
      }
    }
    return text;
  }

  std::string key_, version_, cipher_;
};

TEST_P(Retries, AttemptsOutputAndState) {
  const Row& row = GetParam();
  Prepare(row);
  if (HasFailure()) return;

  std::vector<std::string> words = {"vy"};
  for (const auto& word : row.words) words.push_back(Filled(word));
  std::map<std::string, std::string> changes = row.env;
  changes["ZORCLOUD_TRACE"] = "true";
  changes["VY_MAX_ATTEMPTS"] = row.attempts;
  auto ran = Zorcloud(words, changes);

  // The trace's retry lines apart, the output is what one attempt shows.
  static const std::regex retryLine("^retry: .*\n", std::regex::multiline);
  std::string rest = std::regex_replace(ran.out, retryLine, "");
  std::vector<std::string> told;
  for (std::sregex_iterator it(ran.out.begin(), ran.out.end(), retryLine), end; it != end; ++it) {
    told.push_back(it->str());
  }
  const int retries =
      static_cast<int>(std::count_if(told.begin(), told.end(), [](const std::string& line) {
        return line.find("; attempt ") != std::string::npos;
      }));
  EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
  if (row.again) {
    auto once = Zorcloud(words);  // the faults are spent: one attempt, no trace
    EXPECT_EQ(once.status, row.status) << once.out << once.err;
    EXPECT_EQ(Masked(rest), Masked(once.out));
  } else {
    EXPECT_EQ(Masked(rest), Masked(Filled(row.out)));
  }
  EXPECT_EQ(retries + 1, row.made) << ran.out;
  if (row.attempts.empty()) {
    EXPECT_TRUE(told.empty()) << ran.out;
  }
  if (!row.told.empty()) {
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const std::string& line) {
      return line.find(row.told) != std::string::npos;
    })) << ran.out;
  }
  EXPECT_EQ(ran.err, "");

  switch (row.after) {
    case After::kNothing:
      break;
    case After::kNoKey:
    case After::kOneKey: {
      auto keys = gojson::Parse(Vy({"list", "--output", "json"}));
      ASSERT_TRUE(keys.has_value());
      EXPECT_EQ(keys->size(), row.after == After::kOneKey ? 1u : 0u) << keys->dump();
      break;
    }
    case After::kKeyUnchanged:
      EXPECT_EQ(Version(), version_);
      break;
    case After::kNoImportToken:
      EXPECT_NE(Zorcloud({"vy", "import-token", "get"}).status, 0);
      break;
    case After::kRetrievalUnspent:
      EXPECT_EQ(Zorcloud({"vy", "import-token", "get"}).status, 0);
      break;
  }
}

std::vector<Row> Rows() {
  return {
      // Operations without side effects are tried again after an ambiguous failure.
      {.name = "ListAfter502",
       .faults = {"GET:/api/v2/keys:1:502"},
       .words = {"list"},
       .out = kEmptyList,
       .made = 2,
       .told = "attempt 1 of 3 failed (status 502); attempt 2 in "},
      {.name = "GetAfterTheConnectionClosed",
       .faults = {"GET:/api/v2/keys/:1:close"},
       .words = {"get", "$KEY", "--output", "json"},
       .setup = Setup::kRootKey,
       .again = true,
       .made = 2,
       .told = "Empty reply from server); attempt 2 in "},
      {.name = "PolicyGetAfter500",
       .faults = {"GET:/api/v2/keys/:1:500"},
       .words = {"policy", "get", "$KEY"},
       .setup = Setup::kRootKey,
       .status = 1,  // the key has no policy: what one attempt says too
       .again = true,
       .made = 2},
      {.name = "PolicySetAfter504",
       .faults = {"PUT:/api/v2/keys/:1:504"},
       .words = {"policy", "set", "$KEY", "--set-type", "rotation", "-p", "3"},
       .setup = Setup::kRootKey,
       .again = true,
       .made = 2},
      {.name = "WrapAfter502Twice",
       .faults = {"POST:/api/v2/keys/:2:502"},
       .words = {"wrap", "$KEY", "-p", "c2VjcmV0", "--output", "json"},
       .setup = Setup::kRootKey,
       .again = true,
       .made = 3},
      {.name = "UnwrapAfterAStall",
       .faults = {"POST:/api/v2/keys/:1:stall"},
       .words = {"unwrap", "$KEY", "$CIPHER", "--output", "json"},
       .setup = Setup::kCiphertext,
       .again = true,
       .made = 2,
       .told = "context deadline exceeded",
       .env = {{"ZORCLOUD_HTTP_TIMEOUT", "1"}}},
      // Creation after the service said it did not act: exactly one key.
      {.name = "CreateAfter503",
       .faults = {"POST:/api/v2/keys:1:503"},
       .words = {"create", "k"},
       .out = kCreating + "SUCCESS\n\n" + Table({{"Key ID", "Key Name"}, {kAnyID, "k"}}) + "\n",
       .made = 2,
       .after = After::kOneKey},
      // Operations with side effects are never repeated after an ambiguous failure.
      {.name = "CreateAfter500",
       .faults = {"POST:/api/v2/keys:1:500"},
       .words = {"create", "k"},
       .status = 1,
       .out = kCreating + Failed("Internal Server Error: " + kFault),
       .after = After::kNoKey,
       .told = "not tried again, as the service may have acted on it"},
      {.name = "CreateAfter502",
       .faults = {"POST:/api/v2/keys:1:502"},
       .words = {"create", "k"},
       .status = 1,
       .out = kCreating + Failed("Bad Gateway: " + kFault),
       .after = After::kNoKey},
      {.name = "CreateAfter504",
       .faults = {"POST:/api/v2/keys:1:504"},
       .words = {"create", "k"},
       .status = 1,
       .out = kCreating + Failed("Gateway Timeout: " + kFault),
       .after = After::kNoKey},
      {.name = "CreateAfterTheConnectionClosed",
       .faults = {"POST:/api/v2/keys:1:close"},
       .words = {"create", "k"},
       .status = 1,
       .out = kCreating + Failed("Post \"$ADDR/api/v2/keys\": Empty reply from server"),
       .after = After::kNoKey},
      {.name = "RotateAfter502",
       .faults = {"POST:/api/v2/keys/:1:502"},
       .words = {"rotate", "$KEY"},
       .setup = Setup::kRootKey,
       .status = 1,
       .out = kRotating + Failed("Bad Gateway: " + kFault),
       .after = After::kKeyUnchanged},
      {.name = "RotateAfterTheConnectionClosed",
       .faults = {"POST:/api/v2/keys/:1:close"},
       .words = {"rotate", "$KEY"},
       .setup = Setup::kRootKey,
       .status = 1,
       .out = kRotating +
              Failed("Post \"$ADDR/api/v2/keys/$KEY?action=rotate\": Empty reply from server"),
       .after = After::kKeyUnchanged},
      {.name = "DeleteAfter500",
       .faults = {"DELETE:/api/v2/keys/:1:500"},
       .words = {"delete", "$KEY"},
       .setup = Setup::kRootKey,
       .status = 1,
       .out = "Deleting key: $KEY, from instance: " + std::string(kInstance) + "...\n\n" +
              Failed("Internal Server Error: " + kFault),
       .after = After::kKeyUnchanged},
      {.name = "DeleteAfterTheConnectionClosed",
       .faults = {"DELETE:/api/v2/keys/:1:close"},
       .words = {"delete", "$KEY"},
       .setup = Setup::kRootKey,
       .status = 1,
       .out = "Deleting key: $KEY, from instance: " + std::string(kInstance) + "...\n\n" +
              Failed("Delete \"$ADDR/api/v2/keys/$KEY\": Empty reply from server"),
       .after = After::kKeyUnchanged},
      {.name = "ImportTokenCreateAfter504",
       .faults = {"POST:/api/v2/import_token:1:504"},
       .words = {"import-token", "create"},
       .status = 4,
       .out = Failed("Gateway Timeout: " + kFault),
       .after = After::kNoImportToken},
      {.name = "ImportTokenCreateAfterTheConnectionClosed",
       .faults = {"POST:/api/v2/import_token:1:close"},
       .words = {"import-token", "create"},
       .status = 4,
       .out = Failed("Post \"$ADDR/api/v2/import_token\": Empty reply from server"),
       .after = After::kNoImportToken},
      {.name = "ImportTokenGetAfter502",
       .faults = {"GET:/api/v2/import_token:1:502"},
       .words = {"import-token", "get"},
       .setup = Setup::kImportToken,
       .status = 5,
       .out = Failed("Bad Gateway: " + kFault),
       .after = After::kRetrievalUnspent},
      {.name = "ImportTokenGetAfterTheConnectionClosed",
       .faults = {"GET:/api/v2/import_token:1:close"},
       .words = {"import-token", "get"},
       .setup = Setup::kImportToken,
       .status = 5,
       .out = Failed("Get \"$ADDR/api/v2/import_token\": Empty reply from server"),
       .after = After::kRetrievalUnspent},
      // Waits the reply asks for.
      {.name = "RetryAfterTwoSecondsIsWaitedFor",
       .faults = {"GET:/api/v2/keys:1:429/2"},
       .words = {"list"},
       .out = kEmptyList,
       .made = 2,
       .told = "failed (status 429, Retry-After: 2); attempt 2 in 2.000 s"},
      {.name = "RetryAfterAnHourEndsTheAttempts",
       .faults = {"GET:/api/v2/keys:1:429/3600"},
       .words = {"list"},
       .status = 1,
       .out = "Retrieving keys...\n\n" + Failed("Too Many Requests: " + kFault),
       .told = "not tried again, as the reply asks for a wait longer than 20 s"},
      // The token exchange: again after 503, never after 500.
      {.name = "TokenExchangeAfter503",
       .faults = {"POST:/identity/token:1:503"},
       .words = {"list"},
       .out = kEmptyList,
       .made = 2,
       .told = "/identity/token: attempt 1 of 3 failed (status 503); attempt 2 in "},
      {.name = "TokenExchangeAfter500",
       .faults = {"POST:/identity/token:1:500"},
       .words = {"list"},
       .status = 1,
       .out = Failed("Internal Error, try again."),
       .told = "/identity/token: attempt 1 of 3 failed (status 500); not tried again"},
      // A kept connection closed once the request went out on it: the request may have
      // arrived, so only the plan may send it again, and these two it does not. The faults are
      // spent by then: a third exchange or creation would have succeeded.
      {.name = "TokenExchangeAfter503ThenAClose",
       .faults = {"POST:/identity/token:1:503", "POST:/identity/token:1:close"},
       .words = {"list"},
       .status = 1,
       .out = Failed("Internal Error, try again."),
       .made = 2,
       .told = "/identity/token\": Empty reply from server); not tried again"},
      {.name = "CreateAfter503ThenAClose",
       .faults = {"POST:/api/v2/keys:1:503", "POST:/api/v2/keys:1:close"},
       .words = {"create", "k"},
       .status = 1,
       .out = kCreating + Failed("Post \"$ADDR/api/v2/keys\": Empty reply from server"),
       .made = 2,
       .after = After::kNoKey,
       .told = "/api/v2/keys\": Empty reply from server); not tried again"},
      // Unset: one attempt, as ever.
      {.name = "UnsetListAfter502",
       .faults = {"GET:/api/v2/keys:1:502"},
       .words = {"list"},
       .attempts = "",
       .status = 1,
       .out = "Retrieving keys...\n\n" + Failed("Bad Gateway: " + kFault)},
      {.name = "UnsetCreateAfter503",
       .faults = {"POST:/api/v2/keys:1:503"},
       .words = {"create", "k"},
       .attempts = "",
       .status = 1,
       .out = kCreating + Failed("Service Unavailable: " + kFault),
       .after = After::kNoKey},
  };
}

INSTANTIATE_TEST_SUITE_P(Emulator, Retries, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

using MaxAttempts = EndToEndTest;

TEST_F(MaxAttempts, ValuesOutsideOneToTenAreRefusedBeforeAnythingIsSent) {
  const std::string before = SessionFile();
  for (const char* value : {"0", "11", "three", "3x", "-2", "+3", " 3", "1.5", "100"}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"vy", "list"}, std::vector<std::string>{"vy", "create", "k"},
          std::vector<std::string>{"vy", "import-token", "create"}}) {
      auto ran = Zorcloud(words, {{"VY_MAX_ATTEMPTS", value}});
      EXPECT_EQ(ran.status, 1) << value;
      EXPECT_EQ(ran.out, Failed("VY_MAX_ATTEMPTS must be a whole number from 1 to 10.")) << value;
      EXPECT_EQ(ran.err, "");
    }
  }
  // Nothing was refreshed, so nothing reached the key service either.
  EXPECT_EQ(SessionFile(), before);
  EXPECT_EQ(Vy({"list", "--output", "json"}), "[]\n");
}

}  // namespace
}  // namespace e2e::retries
