// Signing in and out as the host does: the session file the plugin reads, the tokens that
// the token service accepts afterwards, and failures that leave the files as they were.
#include "host/session.h"

#include <gtest/gtest.h>

#include "framework/common/gojson/gojson.h"
#include "tests/support/fakes/fake_environment.h"
#include "framework/ondrela/authentication/iam.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "tests/host/run_process.h"
#include "tests/support/watched_thread.h"

namespace host {
namespace {

using hosttest::ReadFile;
using hosttest::WriteFile;

// Given both to the emulator and to the logins. A test also searches the session file for it, so
// it must not occur there for another reason.
constexpr char kApiKey[] = "host-test-key";

// One emulator serves the whole suite (each test has its own configuration home): stopping
// one waits for the connections this process keeps alive.
class SessionTest : public ::testing::Test {
 protected:
  // The directory comes first, because the emulator is told to put its CA file there.
  static void SetUpTestSuite() {
    emulatorDir_ = new hosttest::TempDir;
    emulator = new hosttest::EmulatorProcess(emulatorDir_->path(), {"--api-key", kApiKey});
  }
  static void TearDownTestSuite() {
    // The destructor waits for the process to end, so its directory goes only after that.
    delete emulator;
    delete emulatorDir_;
  }

  // scope_ has already put env_ in place when this runs. The paths under dir_ give each test its
  // own session file, and the emulator's CA file is what lets the logins verify its certificate.
  void SetUp() override {
    ASSERT_TRUE(emulator_.ok()) << "veyra-emulator did not start";
    env_.Set("HOME", dir_.at("home"));
    env_.Set("ZORCLOUD_CONFIG_HOME", dir_.at("config"));
    env_.Set("SSL_CERT_FILE", emulator_.caFile());
  }

  std::string ConfigFile() const { return dir_.at("config/config.json"); }

  // Null when the file is missing or malformed: ReadFile's "<missing>" is not JSON either.
  nlohmann::ordered_json Config() const {
    auto parsed = gojson::Parse(ReadFile(ConfigFile()));
    return parsed ? *parsed : nlohmann::ordered_json();
  }

  // "<absent>" keeps a key that is not there apart from one stored as "", which is what Logout
  // leaves. On a null Config, contains is false, so that gives "<absent>" too.
  std::string Stored(const char* key) const {
    auto config = Config();
    return config.contains(key) ? config[key].get<std::string>() : "<absent>";
  }

  static inline hosttest::TempDir* emulatorDir_ = nullptr;
  static inline hosttest::EmulatorProcess* emulator = nullptr;

  hosttest::TempDir dir_;
  // Bound when the fixture is constructed, which GoogleTest does after SetUpTestSuite has set the
  // pointer.
  const hosttest::EmulatorProcess& emulator_ = *emulator;
  sys::FakeEnvironment env_;
  // Declared after env_, so it is destroyed first and the seam never points at a dead environment.
  sys::ScopedEnvironment scope_{env_};
};

TEST_F(SessionTest, LoginStoresASessionWhoseRefreshTokenTheTokenServiceAccepts) {
  // The slash at the end is deliberate: the summary and the stored endpoint must both come back
  // without it.
  auto summary = Login({emulator_.address() + "/", kApiKey, "us-south"});
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->endpoint, emulator_.address());
  EXPECT_EQ(summary->user, "user@example.com");
  EXPECT_EQ(summary->region, "us-south");

  EXPECT_EQ(hosttest::Mode(dir_.at("config")), 0700);
  EXPECT_EQ(hosttest::Mode(ConfigFile()), 0600);
  // The key is traded for tokens and must not be kept on disk.
  EXPECT_EQ(ReadFile(ConfigFile()).find(kApiKey), std::string::npos);
  EXPECT_EQ(Stored("IAMEndpoint"), emulator_.address());
  EXPECT_EQ(Stored("Region"), "us-south");
  std::string access = Stored("IAMToken");
  ASSERT_TRUE(access.starts_with("Bearer ")) << access;
  // The address is read out of the stored token itself, not out of the login's summary.
  EXPECT_EQ(core_config::NewIAMTokenInfo(access).UserEmail, "user@example.com");

  // The stored refresh token is live: the plugin's refresh will work with it.
  auto client = iam::NewClient(iam::DefaultConfig(emulator_.address()), rest::NewClient());
  auto refreshed = client->GetToken(iam::RefreshTokenRequest(Stored("IAMRefreshToken")));
  EXPECT_TRUE(refreshed) << refreshed.error().message;

  // A second login without a region keeps the targeted one and replaces the tokens.
  auto again = Login({emulator_.address(), kApiKey, ""});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->region, "us-south");
  EXPECT_EQ(Stored("Region"), "us-south");
  EXPECT_NE(Stored("IAMToken"), access);
}

// Each case writes a known file, makes one login fail and compares the file byte for byte, so a
// partial or reformatted write shows up as well.
TEST_F(SessionTest, FailedLoginsLeaveTheSessionFileAsItWas) {
  const std::string kept = R"({"IAMToken": "Bearer old", "IAMRefreshToken": "old-refresh"})";
  struct Case {
    const char* name;
    std::string file;  // the session file before the login
    LoginRequest request;
    std::string message;  // the start of the error text
  };
  // Only the first case gets an answer from the emulator, a status 400. The last has a valid key
  // and endpoint, so the broken file alone must stop it.
  const Case cases[] = {
      {"unknown API key",
       kept,
       {emulator_.address(), "wrong-key", ""},
       "login failed: Remote server error. Status code: 400, error code: ODNIM0415E"},
      {"not a URL", kept, {"127.0.0.1:1", kApiKey, ""}, "the token service endpoint"},
      {"plain http elsewhere",
       kept,
       {"http://example.com", kApiKey, ""},
       "the token service at http://example.com must be reached over https"},
      {"unreadable session file",
       "{not json",
       {emulator_.address(), kApiKey, "eu-de"},
       "configuration error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(ConfigFile(), c.file);
    auto result = Login(c.request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.message)) << result.error().message;
    // Error text may be shown or logged, so it must not repeat the key. The first case is the one
    // that sends this key.
    EXPECT_EQ(result.error().message.find("wrong-key"), std::string::npos);
    EXPECT_EQ(ReadFile(ConfigFile()), c.file);
  }
}

// Plain http is accepted for loopback hosts alone. Names such as 127.0.0.1.example.com show why
// the whole host must be compared: a check of the start of the text would accept them.
TEST(NormalizeEndpoint, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://iam.example.com", "https://iam.example.com"},
      {"https://iam.example.com//", "https://iam.example.com"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost/", "http://localhost"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://localhost.example.com:80", nullptr},
      {"http://iam.example.com", nullptr},
      {"https://", nullptr},
      {"ftp://iam.example.com", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto result = NormalizeEndpoint(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(result) << c.in;
    } else {
      ASSERT_TRUE(result) << c.in << ": " << result.error().message;
      EXPECT_EQ(*result, c.out);
    }
  }
}

TEST_F(SessionTest, LogoutClearsTheTokensAndKeepsEndpointAndRegion) {
  ASSERT_TRUE(Login({emulator_.address(), kApiKey, "us-south"}));
  ASSERT_TRUE(Logout());
  // Empty rather than "<absent>": the keys stay in the file.
  EXPECT_EQ(Stored("IAMToken"), "");
  EXPECT_EQ(Stored("IAMRefreshToken"), "");
  EXPECT_EQ(Stored("IAMEndpoint"), emulator_.address());
  EXPECT_EQ(Stored("Region"), "us-south");
}

// Two files are involved, and the second is the broken one. Logout passes only if a failure there
// leaves the tokens in the first untouched.
TEST_F(SessionTest, LogoutWritesNothingWhenTheCfFileCannotBeRead) {
  ASSERT_TRUE(Login({emulator_.address(), kApiKey, ""}));
  std::string before = ReadFile(ConfigFile());
  WriteFile(dir_.at("config/.cf/config.json"), "[broken");
  auto result = Logout();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("configuration error: "))
      << result.error().message;
  EXPECT_EQ(ReadFile(ConfigFile()), before);
  EXPECT_EQ(ReadFile(dir_.at("config/.cf/config.json")), "[broken");
}

TEST_F(SessionTest, LoginAndLogoutWaitForTheSessionLock) {
  // Another command (the plugin's token refresh) holds the lock beside the session file; once
  // the login or logout waits for it, that command lets go.
  for (bool login : {true, false}) {
    SCOPED_TRACE(login ? "login" : "logout");
    auto held = configuration::LockSession(ConfigFile());
    ASSERT_TRUE(held.has_value()) << held.error().message;
    // In the first round no login has happened yet, so this is "<missing>" and must still be so
    // while the thread waits.
    const std::string before = ReadFile(ConfigFile());
    bool ok = false;
    testsupport::WatchedThread waiter([&] {
      ok = login ? Login({emulator_.address(), kApiKey, ""}).has_value() : Logout().has_value();
    });
    // EXPECT rather than ASSERT, so that a failure still goes on to release the lock and join the
    // thread.
    EXPECT_TRUE(waiter.WaitUntilAsleep()) << "it did not wait for the lock";
    EXPECT_EQ(ReadFile(ConfigFile()), before);  // nothing written while another holds it
    *held = configuration::SessionLock();
    waiter.Join();
    // `ok` is written by the other thread, so it is read only after Join.
    EXPECT_TRUE(ok);
    // After the login the token is there (false == !true); after the logout it is empty (true ==
    // !false).
    EXPECT_EQ(Stored("IAMToken").empty(), !login);
  }
  EXPECT_EQ(hosttest::Mode(ConfigFile() + ".lock"), 0600);
}

}  // namespace
}  // namespace host
