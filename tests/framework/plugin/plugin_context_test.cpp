/*
 * Runs a plugin context against a session file in a temporary home and a token service on the
 * loopback address. The refresh tests write the session, build the context, call RefreshIAMToken
 * with a number of attempts, and then check the bearer, the requests received and the file's
 * bytes. The context loads the session on first use, so the order of writing and loading decides
 * which refresh token it knows. Two tests use this to play a second command: they load, take the
 * session lock, replace the file and let go. The remaining tests cover loading, the command name
 * and the session's plain values.
 */
#include "framework/plugin/plugin_context.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/common/base64.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/plugin/create_plugin_context.h"
#include "tests/framework/ondrela/configuration/temp_home.h"
#include "tests/support/watched_thread.h"

namespace {

using testing_home::TempHome;

// A token service on 127.0.0.1 that answers every token request with one fixed reply and
// remembers what it was sent.
class TokenServer {
 public:
  TokenServer(int status, std::string reply) : status_(status), reply_(std::move(reply)) {
    // Runs on the server's own threads while the test reads the record, so both sides take mutex_.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++hits_;
      path_ = req.path;
      body_ = req.body;
      authorization_ = req.get_header_value("Authorization");
      content_type_ = req.get_header_value("Content-Type");
      res.status = status_;
      // Each request uses up one queued status. After AnswerFirst({429, 503}) the first two
      // requests get those and the third gets status_. The body is the same every time, so a
      // client has to judge by the status.
      if (!first_.empty()) {
        res.status = first_.front();
        first_.erase(first_.begin());
      }
      res.set_content(reply_, "application/json");
    };
    // Matches every path, so a wrongly joined URL is recorded in path_ and shown by the test
    // instead of ending in a 404.
    server_.Post(R"(/.*)", handler);
    // One request per connection, so stopping never waits for an idle keep-alive client.
    server_.set_keep_alive_max_count(1);
    // The system picks a free port. Binding happens here, before the thread starts, so that port_
    // is set by the time url() is called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TokenServer() {
    // stop() makes listen_after_bind return, and only then can the join finish. The join is needed
    // because destroying a joinable std::thread ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// The statuses of the first replies, before the fixed one.
  void AnswerFirst(std::vector<int> statuses) {
    std::lock_guard lock(mutex_);
    first_ = std::move(statuses);
  }
  // Like the getters below, copies the value out under the lock, so the caller holds nothing that
  // a later request could change.
  int hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  std::string path() {
    std::lock_guard lock(mutex_);
    return path_;
  }
  std::string body() {
    std::lock_guard lock(mutex_);
    return body_;
  }
  std::string authorization() {
    std::lock_guard lock(mutex_);
    return authorization_;
  }
  std::string content_type() {
    std::lock_guard lock(mutex_);
    return content_type_;
  }

 private:
  httplib::Server server_;
  // Started in the constructor's body, when the members declared after it, such as mutex_, already
  // exist. Starting it in the initialiser list would let the handler run before them.
  std::thread thread_;
  int port_ = 0;
  int status_;
  std::vector<int> first_;
  std::string reply_;
  std::mutex mutex_;
  int hits_ = 0;
  std::string path_, body_, authorization_, content_type_;
};

// The access token comes without its scheme; the context returns and stores it as "Bearer
// new-access".
const char kTokenReply[] =
    R"({"access_token":"new-access","refresh_token":"new-refresh","token_type":"Bearer","expiration":1700000000})";

std::string HostFile(const TempHome& home) { return home.at(".ondrela/config.json"); }

// The keys are deliberately not in the order a save gives them, and the nested object stands on
// one line. A save sorts and indents, so comparing bytes with this text reveals any rewrite, even
// one that changes no value.
std::string SessionWithEndpoint(const std::string& endpoint) {
  return R"({
  "IAMEndpoint": ")" +
         endpoint + R"(",
  "IAMToken": "Bearer old-access",
  "IAMRefreshToken": "old-refresh",
  "Region": "us-south",
  "NewerHostKey": {"b": 1, "a": 2}
})";
}

TEST(RefreshIAMTokenTest, StoresBothNewTokensInTheHostFile) {
  TempHome home;
  TokenServer server(200, kTokenReply);
  TempHome::Write(HostFile(home), SessionWithEndpoint(server.url()));
  auto context = plugin::InitPluginContext("veyra");

  auto bearer = context->RefreshIAMToken(1);
  ASSERT_TRUE(bearer.has_value()) << bearer.error().message;
  EXPECT_EQ(*bearer, "Bearer new-access");
  EXPECT_EQ(server.hits(), 1);  // a session nobody changed meanwhile: one exchange
  EXPECT_EQ(server.path(), "/identity/token");
  EXPECT_EQ(server.body(),
            "grant_type=refresh_token&refresh_token=old-refresh&response_type=cloud_iam");
  EXPECT_EQ(server.authorization(), "Basic b2Q6b2Q=");
  EXPECT_EQ(server.content_type(), "application/x-www-form-urlencoded");
  // The whole file is written again in sorted order. Region and NewerHostKey have no part in the
  // refresh and must come through with their values.
  EXPECT_EQ(TempHome::Read(HostFile(home)), R"({
  "IAMEndpoint": ")" + server.url() + R"(",
  "IAMRefreshToken": "new-refresh",
  "IAMToken": "Bearer new-access",
  "NewerHostKey": {
    "a": 2,
    "b": 1
  },
  "Region": "us-south"
})");
}

TEST(RefreshIAMTokenTest, WaitsForTheSessionLockThenExchangesTheNewestRefreshToken) {
  TempHome home;
  TokenServer server(200, kTokenReply);
  TempHome::Write(HostFile(home), SessionWithEndpoint(server.url()));
  auto context = plugin::InitPluginContext("veyra");
  // Puts old-refresh in the context's memory. Only then does the-newest in the request prove that
  // the file was read again after the lock was taken.
  ASSERT_TRUE(context->IsLoggedIn());  // the session is loaded: old-refresh

  // Another command holds the lock; once the refresh waits for it, that command saves a newer
  // refresh token and lets go.
  auto held = configuration::LockSession(HostFile(home));
  ASSERT_TRUE(held.has_value());
  // Starts as a failure, so a refresh that never ran cannot pass for a success. The other thread
  // writes this variable, so it is read only after Join.
  veyra::Result<std::string> bearer = veyra::Fail("not run");
  testsupport::WatchedThread refresh([&] { bearer = context->RefreshIAMToken(1); });
  // Comes before the check for zero hits, which would also hold if the thread had not started yet.
  EXPECT_TRUE(refresh.WaitUntilAsleep()) << "the refresh did not wait for the lock";
  EXPECT_EQ(server.hits(), 0);
  std::string newer = SessionWithEndpoint(server.url());
  // 11 is the length of "old-refresh". The access token stays as it was, so only the refresh token
  // differs from the loaded session.
  newer.replace(newer.find("old-refresh"), 11, "the-newest");
  // Written while the lock is still held. Letting go first would allow the refresh to read the old
  // file.
  TempHome::Write(HostFile(home), newer);
  *held = configuration::SessionLock();
  refresh.Join();
  ASSERT_TRUE(bearer.has_value()) << bearer.error().message;
  EXPECT_EQ(server.hits(), 1);
  EXPECT_EQ(server.body(),
            "grant_type=refresh_token&refresh_token=the-newest&response_type=cloud_iam");
  EXPECT_NE(TempHome::Read(HostFile(home)).find(R"("IAMRefreshToken": "new-refresh")"),
            std::string::npos);
  EXPECT_EQ(TempHome::Mode(HostFile(home) + ".lock"), 0600);
}

// The exchange is made again only when the token service said it did not act (429, 503) or the
// request never reached it, and the session lock is held across the attempts.
TEST(RefreshIAMTokenTest, RetriesOnlyWhatCannotHaveSpentTheRefreshToken) {
  struct Case {
    std::vector<int> first;
    int attempts;
    int hits;
    bool ok;
  };
  // With {503} and three attempts the second request succeeds, so there are two hits. With {503,
  // 503} and two attempts both are spent and the refresh fails, though a third would have worked.
  // After 500, 502, 504 or 400 there is a single hit, however many attempts remain.
  for (const Case& c :
       {Case{{503}, 3, 2, true}, Case{{429, 503}, 3, 3, true}, Case{{503, 503}, 2, 2, false},
        Case{{503}, 1, 1, false}, Case{{500}, 3, 1, false}, Case{{502}, 3, 1, false},
        Case{{504}, 3, 1, false}, Case{{400}, 3, 1, false}}) {
    TempHome home;
    TokenServer server(200, kTokenReply);
    server.AnswerFirst(c.first);
    TempHome::Write(HostFile(home), SessionWithEndpoint(server.url()));
    const std::string before = TempHome::Read(HostFile(home));
    int waits = 0;
    // Stands in for the real sleep, so the test takes no backoff time. It runs between two
    // attempts, which is the moment to see whether the lock is still held.
    sys::SetSleep([&](std::chrono::nanoseconds, const std::atomic<bool>*) {
      ++waits;
      // Another process could not take the session now.
      const int fd = ::open((HostFile(home) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
      EXPECT_GE(fd, 0);
      // flock locks belong to an open file description, so this separate open conflicts with the
      // context's lock even within one process. LOCK_NB makes the call fail at once; without it
      // the test would hang.
      EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is let go between attempts";
      ::close(fd);
      return true;
    });
    auto bearer = plugin::InitPluginContext("veyra")->RefreshIAMToken(c.attempts);
    // The hook refers to home and waits, which end with this pass of the loop, so it is removed
    // first.
    sys::SetSleep(nullptr);
    const std::string name = std::to_string(c.first.front()) + " x" +
                             std::to_string(c.first.size()) + ", " + std::to_string(c.attempts) +
                             " attempts";
    EXPECT_EQ(bearer.has_value(), c.ok) << name;
    EXPECT_EQ(server.hits(), c.hits) << name;
    // Waits fall between attempts only: three hits mean two waits, and none follows the last
    // attempt, whether it succeeded or failed.
    EXPECT_EQ(waits, c.hits - 1) << name;
    if (!c.ok) {
      EXPECT_EQ(TempHome::Read(HostFile(home)), before) << name;
    }
  }
  // Nobody listens on port 1 of this machine: never reached, so tried again.
  TempHome home;
  TempHome::Write(HostFile(home), SessionWithEndpoint("http://127.0.0.1:1"));
  int waits = 0;
  sys::SetSleep([&](std::chrono::nanoseconds, const std::atomic<bool>*) {
    ++waits;
    return true;
  });
  auto bearer = plugin::InitPluginContext("veyra")->RefreshIAMToken(4);
  sys::SetSleep(nullptr);
  EXPECT_FALSE(bearer.has_value());
  // Four attempts have three gaps between them. Counting waits stands in for counting hits, as no
  // server is there to count.
  EXPECT_EQ(waits, 3);
}

// A signed-looking access token whose claims say it ends at `exp` (seconds since the epoch).
std::string AccessTokenEndingAt(const std::string& exp) {
  // The claim is spliced in as text, so a value such as -9223372036854775808 reaches the reader
  // exactly as written, without passing through a number type here.
  return b64::EncodeRawURL(R"({"alg":"HS256","typ":"JWT"})") + "." +
         b64::EncodeRawURL(R"({"sub":"u","exp":)" + exp + "}") + ".c2ln";
}

// What another command leaves in the session after its refresh: a new refresh token and an
// access token ending at `exp`.
std::string RefreshedSession(const std::string& endpoint, const std::string& exp) {
  return R"({
  "IAMEndpoint": ")" +
         endpoint + R"(",
  "IAMToken": "Bearer )" +
         AccessTokenEndingAt(exp) + R"(",
  "IAMRefreshToken": "refreshed-by-another",
  "Region": "us-south"
})";
}

// A command whose session another command refreshed while it waited for the lock takes the
// stored bearer and sends nothing, unless the stored token ends within five minutes (or its
// end cannot be read: the test above, whose stored token is not a JWT).
TEST(RefreshIAMTokenTest, ASessionRefreshedWhileWaitingIsUsedUnlessItSoonExpires) {
  struct Case {
    const char* name;
    std::chrono::seconds lifetime;
    bool exchanged;
    const char* exp = nullptr;  // the claim as written, instead of now + lifetime
  };
  // 2^63 nanoseconds are about 9223372036.85 seconds, so -9223372036 still fits a signed 64-bit
  // count and -9223372037 does not. A plain conversion to nanoseconds would overflow for the outer
  // rows, and a long expired token might then seem to be current.
  for (const Case c : {Case{"an hour left", std::chrono::hours(1), false},
                       Case{"just over five minutes left", std::chrono::seconds(301), false},
                       Case{"four minutes left", std::chrono::minutes(4), true},
                       Case{"expired", -std::chrono::minutes(1), true},
                       // Beyond the range of the clock's nanoseconds (1677 to 2262) or at its
                       // ends: long expired, or far in the future.
                       Case{"expired in year 1", {}, true, "-62135596800"},
                       Case{"expired at the clock's first second", {}, true, "-9223372036"},
                       Case{"expired before the clock's range", {}, true, "-9223372037"},
                       Case{"the lowest claim", {}, true, "-9223372036854775808"},
                       Case{"ends in year 9999", {}, false, "253402300799"},
                       Case{"the highest claim", {}, false, "9223372036854775807"}}) {
    SCOPED_TRACE(c.name);
    TempHome home;
    TokenServer server(200, kTokenReply);
    TempHome::Write(HostFile(home), SessionWithEndpoint(server.url()));
    auto context = plugin::InitPluginContext("veyra");
    // Has to happen before the file is replaced: the refresh can notice another command's work
    // only if it knows the older session.
    ASSERT_TRUE(context->IsLoggedIn());  // the session is loaded: old-refresh

    // Another command holds the lock, and stores its new tokens before letting go.
    auto held = configuration::LockSession(HostFile(home));
    ASSERT_TRUE(held.has_value());
    veyra::Result<std::string> bearer = veyra::Fail("not run");
    // There is no need to wait until this thread sleeps. However late it starts, it cannot get the
    // lock before the new session is on disk.
    std::thread waiter([&] { bearer = context->RefreshIAMToken(1); });
    const std::string exp =
        c.exp != nullptr
            ? c.exp
            : std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                 (std::chrono::system_clock::now() + c.lifetime).time_since_epoch())
                                 .count());
    // Kept for the comparison below, since a refresh that takes the stored bearer must leave these
    // bytes alone.
    const std::string refreshed = RefreshedSession(server.url(), exp);
    TempHome::Write(HostFile(home), refreshed);
    *held = configuration::SessionLock();
    waiter.join();

    ASSERT_TRUE(bearer.has_value()) << bearer.error().message;
    if (c.exchanged) {
      EXPECT_EQ(server.hits(), 1);
      // The token sent is the one from the file, not the old-refresh that the context had loaded.
      EXPECT_EQ(server.body(),
                "grant_type=refresh_token&refresh_token=refreshed-by-another&response_type=cloud_iam");
      EXPECT_EQ(*bearer, "Bearer new-access");
    } else {
      EXPECT_EQ(server.hits(), 0);
      EXPECT_EQ(*bearer, "Bearer " + AccessTokenEndingAt(exp));
      EXPECT_EQ(TempHome::Read(HostFile(home)), refreshed);
      // The lock was let go: the next holder gets it at once.
      EXPECT_TRUE(configuration::LockSession(HostFile(home), std::chrono::milliseconds(0)));
    }
  }
}

TEST(RefreshIAMTokenTest, AStalledTokenServiceEndsAtTheTimeLimit) {
  TempHome home;
  // A listener that never accepts: the connection is made and no reply ever comes.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the backlog without an accept, so the client connects
  // and then waits for a reply.
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  std::string before = SessionWithEndpoint(url);
  TempHome::Write(HostFile(home), before);
  // One second, to keep the test short. The bounds on the elapsed time below rest on this value.
  home.env().Set("ZORCLOUD_HTTP_TIMEOUT", "1");

  auto context = plugin::InitPluginContext("veyra");
  // The steady clock does not jump when the system time is set, so the measured span is real.
  const auto started = std::chrono::steady_clock::now();
  auto bearer = context->RefreshIAMToken(1);
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  ASSERT_FALSE(bearer.has_value());
  EXPECT_EQ(bearer.error().kind, veyra::ErrorKind::Timeout);
  EXPECT_EQ(bearer.error().message,
            "Post \"" + url +
                "/identity/token\": context deadline exceeded (Client.Timeout exceeded while "
                "awaiting headers)");
  // Shows that the failure came from the time limit; a refused connection would have ended almost
  // at once. The bound lies a little under the full second to allow for timer differences.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(20));  // catches a hang only
  EXPECT_EQ(TempHome::Read(HostFile(home)), before);
}

TEST(RefreshIAMTokenTest, FailureLeavesTheHostFileByteIdentical) {
  TempHome home;
  TokenServer server(
      400, R"({"errorCode":"ODNIM0407E","errorMessage":"Provided refresh token is expired"})");
  std::string before = SessionWithEndpoint(server.url());
  TempHome::Write(HostFile(home), before);
  auto context = plugin::InitPluginContext("veyra");

  auto bearer = context->RefreshIAMToken(1);
  ASSERT_FALSE(bearer.has_value());
  // The text after "Invalid token: " is the errorMessage of the reply.
  EXPECT_EQ(bearer.error().message, "Invalid token: Provided refresh token is expired");
  EXPECT_EQ(server.hits(), 1);
  EXPECT_EQ(TempHome::Read(HostFile(home)), before);
}

TEST(RefreshIAMTokenTest, EnvironmentEndpointWinsOverTheSession) {
  // Both servers outlive the loop, so the counts at the end cover both rows: two requests to this
  // one and none to the session's.
  TokenServer chosen(200, kTokenReply);
  TokenServer session(200, kTokenReply);
  struct Case {
    const char* name;
    std::string variable;
    std::string expected_path;
  };
  // The path is appended without joining slashes: an endpoint ending in "/" followed by
  // "/identity/token" gives "//identity/token".
  const Case cases[] = {
      {"plain", chosen.url(), "/identity/token"},
      {"trailing slash is concatenated as is", chosen.url() + "/", "//identity/token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.env().Set("IAM_ENDPOINT", c.variable);
    TempHome::Write(HostFile(home), SessionWithEndpoint(session.url()));
    auto bearer = plugin::InitPluginContext("veyra")->RefreshIAMToken(1);
    ASSERT_TRUE(bearer.has_value()) << bearer.error().message;
    EXPECT_EQ(chosen.path(), c.expected_path);
  }
  EXPECT_EQ(chosen.hits(), 2);
  EXPECT_EQ(session.hits(), 0);
}

TEST(RefreshIAMTokenTest, NoEndpointSendsNothing) {
  TempHome home;
  // The variable and the session's endpoint are both empty, so neither source can supply one.
  home.env().Set("IAM_ENDPOINT", "");
  std::string before = SessionWithEndpoint("");
  TempHome::Write(HostFile(home), before);
  auto bearer = plugin::InitPluginContext("veyra")->RefreshIAMToken(1);
  ASSERT_FALSE(bearer.has_value());
  EXPECT_EQ(bearer.error().message, "IAM endpoint is not set");
  EXPECT_EQ(TempHome::Read(HostFile(home)), before);
}

TEST(PluginContextTest, BuildingReadsNothing) {
  TempHome home;
  auto context = plugin::InitPluginContext("veyra");
  // Checked before any other call, because the first use of the plugin settings below creates
  // directories under .ondrela.
  EXPECT_FALSE(std::filesystem::exists(home.at(".ondrela")));
  // Without a host file the answer is simply false, not an error.
  EXPECT_FALSE(context->IsLoggedIn());
  ASSERT_TRUE(context->PluginConfig().Set("TARGET_REGION", "eu-de").has_value());
  EXPECT_EQ(TempHome::Read(home.at(".ondrela/plugins/veyra/config.json")),
            "{\n  \"TARGET_REGION\": \"eu-de\"\n}");
}

TEST(PluginContextTest, UnreadableHostFileStopsWithConfigurationError) {
  TempHome home;
  // Cut off inside a string, so it cannot be parsed.
  TempHome::Write(HostFile(home), "{\"IAMToken\": \"Bearer");
  auto context = plugin::InitPluginContext("veyra");
  std::ostringstream err;
  terminal::SetErrOutput(&err);
  // IsLoggedIn has no error to return, so a session that cannot be loaded shows up as ProcessExit,
  // with the reason on the error output.
  EXPECT_THROW(context->IsLoggedIn(), veyra::ProcessExit);
  terminal::SetErrOutput(nullptr);
  EXPECT_EQ(err.str().rfind("configuration error: " + HostFile(home) + ": ", 0), 0u) << err.str();
  EXPECT_EQ(TempHome::Read(HostFile(home)), "{\"IAMToken\": \"Bearer");
}

TEST(PluginContextTest, CLINameComesFromTheEnvironmentOnly) {
  TempHome home;
  auto context = plugin::InitPluginContext("veyra");
  EXPECT_EQ(context->CLIName(), "");
  home.env().Set("ONDRELA_CLI", "zc");
  // The same context gives the new name, so the variable is looked up at the call and not stored
  // when the context is built.
  EXPECT_EQ(context->CLIName(), "zc");
}

TEST(PluginContextTest, PassesTheSessionThrough) {
  TempHome home;
  TempHome::Write(HostFile(home), R"({"Region": "eu-de", "RegionID": "r-1", "Locale": "de_DE"})");
  auto context = plugin::InitPluginContext("veyra");
  // The id comes first in models::Region, then the name: RegionID "r-1" and Region "eu-de".
  EXPECT_EQ(context->CurrentRegion(), (models::Region{"r-1", "eu-de"}));
  EXPECT_EQ(context->Locale(), "de_DE");
}

}  // namespace
