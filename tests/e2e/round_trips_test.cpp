// The key service's connection is made while the token exchange runs, and the user sees the same
// as when it was made afterwards: a failed refresh still ends the command before any request
// reaches the key service, and a key service that cannot be reached is reported only after the
// refresh, with the usual text. Nothing here is timed: the token service answers only once the
// key service's connection has been accepted (or gives up after a hang guard).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/common/base64.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/framework/common/http/loopback.h"
#include "tests/framework/common/http/watched_relay.h"
#include "tests/support/https_server.h"
#include "tests/support/machine_skip.h"

namespace e2e {
namespace {

constexpr auto kHang = std::chrono::seconds(30);  // only ever reached when something hangs

class RoundTripsTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    ASSERT_TRUE(tokens_.Start());
    ASSERT_TRUE(keys_.Start());
    keys_.SetDefault(Json(200, R"({"resources":[]})"));
    const std::string bundle = dir_.at("bundle.pem");
    hosttest::WriteFile(bundle, hosttest::ReadFile(tokens_.CAFile()) +
                                    hosttest::ReadFile(keys_.CAFile()));
    env_["SSL_CERT_FILE"] = bundle;
    env_["IAM_ENDPOINT"] = tokens_.BaseURL();
  }
  void TearDown() override {
    tokens_.Stop();
    keys_.Stop();
  }

  static testsupport::Reply Json(int status, std::string body) {
    testsupport::Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
  }

  testsupport::HttpsServer tokens_, keys_;
  std::atomic<bool> accepted_first_{false};
};

TEST_F(RoundTripsTest, TheKeyServiceConnectionIsMadeWhileTheTokenExchangeRuns) {
  testsupport::WatchedRelay relay(keys_.Port());
  env_["VY_PRIVATE_ADDR"] = "https://127.0.0.1:" + std::to_string(relay.port());
  tokens_.SetHandler([&](const testsupport::RecordedRequest&) {
    accepted_first_ = relay.WaitForAccepted(1, kHang);
    return Json(200, R"({"access_token":"fresh","refresh_token":"next","token_type":"Bearer",)"
                     R"("expiration":4102444800})");
  });
  auto ran = Zorcloud({"vy", "list"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_TRUE(accepted_first_) << "the key service's connection came only after the token reply";
  // One connection to the key service, and the request went on it with the new token.
  EXPECT_EQ(relay.connections().size(), 1u);
  auto requests = keys_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer fresh");
  EXPECT_EQ(Stored("IAMRefreshToken"), "next");
}

TEST_F(RoundTripsTest, AFailedRefreshLeavesTheKeyServiceWithAConnectionThatCarriedNoRequest) {
  testsupport::WatchedRelay relay(keys_.Port());
  env_["VY_PRIVATE_ADDR"] = "https://127.0.0.1:" + std::to_string(relay.port());
  tokens_.SetHandler([&](const testsupport::RecordedRequest&) {
    accepted_first_ = relay.WaitForAccepted(1, kHang);
    return Json(400, R"({"errorCode":"ODNIM0407E","errorMessage":"Provided refresh token is )"
                     R"(invalid or has expired."})");
  });
  const std::string before = SessionFile();
  auto ran = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "FAILED\n\nInvalid token: Provided refresh token is invalid or has expired.\n\n");
  EXPECT_TRUE(accepted_first_);
  ASSERT_TRUE(relay.WaitForClosed(0, kHang));
  EXPECT_EQ(relay.connections().size(), 1u);
  EXPECT_TRUE(keys_.Requests().empty());
  EXPECT_EQ(SessionFile(), before);
}

TEST_F(RoundTripsTest, AKeyServiceThatRefusesConnectionsIsReportedAfterTheRefresh) {
  const std::string port = std::to_string(testsupport::RefusingPort());
  tokens_.SetDefault(Json(200, R"({"access_token":"fresh","refresh_token":"next",)"
                               R"("token_type":"Bearer","expiration":4102444800})"));
  auto ran = Zorcloud({"vy", "list"}, {{"VY_PRIVATE_ADDR", "https://127.0.0.1:" + port}});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "Retrieving keys...\n\nFAILED\n\nGet \"https://127.0.0.1:" + port +
                         "/api/v2/keys?limit=200&offset=0\": Failed to connect to 127.0.0.1 "
                         "port " +
                         port + ": Connection refused\n\n");
  // The refresh came first and succeeded.
  EXPECT_EQ(tokens_.Requests().size(), 1u);
  EXPECT_EQ(Stored("IAMRefreshToken"), "next");
}

// Processes holding the session lock file open, this one left out: commands that read the
// session and now wait for the lock (or hold it).
std::size_t ProcessesAtTheLock(const std::string& lock) {
  std::size_t count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ec)) {
      if (std::filesystem::read_symlink(fd.path(), ec) == lock) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Commands started together on one session: the first to hold the lock exchanges the refresh
// token, and the others, which waited meanwhile, take the tokens it stored instead of spending
// the refresh token again. The token service counts exchanges and, like the real one, takes
// each refresh token once.
TEST_F(RoundTripsTest, CommandsThatWaitedForARefreshUseItsTokens) {
#ifndef VEYRA_KEEP_CORE_DUMPS
  // The plugin marks itself not dumpable, which hides its open files (/proc/PID/fd) from its
  // own user; trees that keep core dumps let that user see them.
  if (::geteuid() != 0) VEYRA_SKIP_OFF_CI("needs the superuser to see which processes wait");
#endif
  std::mutex mu;
  std::string current = Stored("IAMRefreshToken");
  int exchanges = 0;  // written by the server's thread: read under `mu`
  auto Exchanges = [&] {
    std::lock_guard lock(mu);
    return exchanges;
  };
  tokens_.SetHandler([&](const testsupport::RecordedRequest& request) {
    std::lock_guard lock(mu);
    if (request.body.find("refresh_token=" + current + "&") == std::string::npos) {
      return Json(400, R"({"errorCode":"ODNIM0407E","errorMessage":"spent"})");
    }
    ++exchanges;
    current = "refresh-" + std::to_string(exchanges);
    const auto in_an_hour = std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch());
    const std::string access =
        b64::EncodeRawURL(R"({"alg":"HS256"})") + "." +
        b64::EncodeRawURL(R"({"exp":)" + std::to_string(in_an_hour.count()) + "}") + ".c2ln";
    return Json(200, R"({"access_token":")" + access + R"(","refresh_token":")" + current +
                         R"(","token_type":"Bearer","expiration":4102444800})");
  });
  env_["VY_PRIVATE_ADDR"] = keys_.BaseURL();

  // Held here while the commands start, so that all of them read the session first.
  const std::string lockFile = dir_.at("config/config.json.lock");
  auto held = configuration::LockSession(dir_.at("config/config.json"));
  ASSERT_TRUE(held.has_value()) << held.error().message;
  std::vector<hosttest::Ran> results(16);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([this, &result] { result = Zorcloud({"vy", "list"}); });
  }
  const auto limit = std::chrono::steady_clock::now() + kHang;
  while (ProcessesAtTheLock(lockFile) < results.size() &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  *held = configuration::SessionLock();
  for (auto& t : threads) t.join();

  for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Exchanges(), 1);
  EXPECT_EQ(keys_.Requests().size(), 16u);
  for (const auto& request : keys_.Requests()) {
    EXPECT_EQ(request.Header("Authorization"), keys_.Requests()[0].Header("Authorization"));
  }
  // A command that did not wait exchanges as always, with the refresh token stored last.
  EXPECT_EQ(Zorcloud({"vy", "list"}).status, 0);
  EXPECT_EQ(Exchanges(), 2);
  EXPECT_EQ(Stored("IAMRefreshToken"), "refresh-2");
}

}  // namespace
}  // namespace e2e
