// The plugin as scripts run it: many commands at once on one session, and services, replies and
// files that fail. Every failure ends with a one-line reason and a non-zero status, prints no
// secret, and leaves the host file as it was (or, after a successful refresh, wholly replaced),
// with no temporary file behind.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/https_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A plain TCP server on 127.0.0.1 that reads one request per connection and then does what the
// test says with the connection: a canned reply, a stall, a reset. Stops with the object.
class FaultServer {
 public:
  using Action = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  explicit FaultServer(Action action) : action_(std::move(action)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FaultServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  /// Writes all of `text`; a peer that left is no error.
  static void Send(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  /// An action that answers `text` and closes.
  static Action Answer(std::string text) {
    return [text](int fd, const std::atomic<bool>&) { Send(fd, text); };
  }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      ReadRequest(conn);
      action_(conn, stopping_);
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
  }
  // Reads until the head has arrived and the body it announces (bounded by time).
  void ReadRequest(int conn) {
    std::string data;
    char buf[4096];
    for (int waited = 0; waited < 5000 && !stopping_;) {
      pollfd q{conn, POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) {
        waited += 50;
        continue;
      }
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      auto head = data.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      std::size_t length = 0;
      std::string lower = data.substr(0, head);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (auto at = lower.find("content-length:"); at != std::string::npos) {
        length = std::stoul(lower.substr(at + 15));
      }
      if (data.size() >= head + 4 + length) return;
    }
  }

  Action action_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::string Head(int status, std::size_t length, const std::string& more = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n" + more + "\r\n";
}

// Accepts and never answers while the test runs (the client's time limit ends it).
void Stall(int, const std::atomic<bool>& stopping) {
  for (int i = 0; i < 200 && !stopping; ++i) std::this_thread::sleep_for(50ms);
}

// Sends the head and part of the body, then, once the client's side has them all, resets the
// connection.
void ResetMidBody(int fd, const std::atomic<bool>& stopping) {
  FaultServer::Send(fd, Head(200, 400) + "{\"resources\":[{\"id\":");
  int unacknowledged = 1;
  while (!stopping && ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) {
    std::this_thread::sleep_for(1ms);  // how often to look
  }
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

struct Row {
  std::string name;
  FaultServer::Action action;
};

// The rows both services share: connection problems and replies no client should trust.
std::vector<Row> ServiceRows() {
  const std::string html = "<html><body>Service Unavailable</body></html>";
  return {
      {"accepts and stalls", Stall},
      {"resets mid-body", ResetMidBody},
      {"body shorter than its length",
       FaultServer::Answer(Head(200, 300) + "{\"resources\":[{\"id\":\"a\"")},
      {"500 with HTML", FaultServer::Answer(Head(500, html.size()) + html)},
      {"502 with HTML", FaultServer::Answer(Head(502, html.size()) + html)},
      {"503 with HTML", FaultServer::Answer(Head(503, html.size()) + html)},
      {"503 cut short", FaultServer::Answer(Head(503, 300) + "<html>")},
      {"redirect loop", FaultServer::Answer(Head(302, 0, "Location: /loop\r\n"))},
  };
}

class Faults : public EndToEndTest {
 protected:
  /// Runs `words` under `changes` and checks what every failure must show.
  hosttest::Ran Fails(const std::string& row, std::vector<std::string> words,
                      const std::map<std::string, std::string>& changes, bool refreshed) {
    SCOPED_TRACE(row);
    const std::string before = SessionFile();
    const std::string access = Stored("IAMToken"), refresh = Stored("IAMRefreshToken");
    auto ran = Zorcloud(words, changes);
    EXPECT_NE(ran.status, 0) << ran.out << ran.err;
    EXPECT_LT(ran.status, 128) << "ended by a signal";
    CheckReason(ran);
    for (const std::string& secret :
         {access.substr(access.find(' ') + 1), refresh, std::string(kApiKey),
          std::string("eyJSECRET"), std::string("top-secret")}) {
      EXPECT_EQ(ran.out.find(secret), std::string::npos) << ran.out;
      EXPECT_EQ(ran.err.find(secret), std::string::npos) << ran.err;
    }
    if (refreshed) {
      // A successful refresh replaced the file as a whole: it reads, with new tokens.
      auto parsed = gojson::Parse(SessionFile());
      EXPECT_TRUE(parsed.has_value());
      EXPECT_NE(Stored("IAMRefreshToken"), refresh);
    } else {
      EXPECT_EQ(SessionFile(), before);
    }
    EXPECT_EQ(Leftovers(), "");
    return ran;
  }

  // One line of reason: "FAILED", a blank line, the reason, a blank line on standard output;
  // or one "configuration error: " line on standard error.
  static void CheckReason(const hosttest::Ran& ran) {
    const std::string& text = ran.out.find("FAILED") != std::string::npos ? ran.out : ran.err;
    std::string reason = text;
    if (auto failed = text.find("FAILED\n\n"); failed != std::string::npos) {
      reason = text.substr(failed + 8);
    }
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    EXPECT_FALSE(reason.empty()) << "status " << ran.status << ": " << ran.out << ran.err;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << ran.out << ran.err;
  }

  // Files in the configuration tree that are neither the host's, its lock nor the plugin's.
  std::string Leftovers() const {
    std::string found;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_.at("config"), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      const std::string name = it->path().filename().string();
      if (name.find(".tmp-") != std::string::npos) found += it->path().string() + " ";
    }
    return found;
  }

  std::string PluginSettings() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.at("config"))) {
      if (entry.path().filename() == "config.json" &&
          entry.path().parent_path().filename() == "veyra") {
        return entry.path().string();
      }
    }
    return "";
  }

  // `zorcloud WORDS` through the shell with writes of any size refused (EFBIG, SIGXFSZ
  // ignored): a full disk for whatever the command saves.
  hosttest::Ran WithFullDisk(const std::vector<std::string>& words) {
    std::string command =
        "trap '' XFSZ; ulimit -f 0; exec '" + hosttest::Built("host/zorcloud") + "'";
    for (const auto& w : words) command += " '" + w + "'";
    return hosttest::Run({"/bin/sh", "-c", command}, env_);
  }
};

TEST_F(Faults, SixteenCommandsAtOnceOnOneSessionAllSucceed) {
  // Each refresh token is good for one exchange: the commands take turns refreshing.
  std::vector<hosttest::Ran> results(16);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([this, &result] { result = Zorcloud({"vy", "list"}); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Retrieving keys...\n\nSUCCESS\n\n" + Table({{"Key ID", "Key Name"}}) + "\n");
  }
  // The session now holds the newest refresh token, which works.
  EXPECT_EQ(Vy({"list"}),
            "Retrieving keys...\n\nSUCCESS\n\n" + Table({{"Key ID", "Key Name"}}) + "\n");
  EXPECT_EQ(hosttest::Mode(dir_.at("config/config.json.lock")), 0600);
  EXPECT_EQ(Leftovers(), "");
}

TEST_F(Faults, TokenService) {
  std::vector<Row> rows = ServiceRows();
  rows.push_back({"200 that is not JSON", FaultServer::Answer(Head(200, 15) + "<html>ok</html>")});
  const std::string cut = "{\"access_token\":\"eyJSECRET";
  rows.push_back({"200 cut inside a token", FaultServer::Answer(Head(200, cut.size()) + cut)});
  rows.push_back({"200 short inside a token", FaultServer::Answer(Head(200, 500) + cut)});
  rows.push_back({"token with a line break", FaultServer::Answer([] {
                    std::string body =
                        R"({"access_token":"acc\r\nX-Injected: 1","refresh_token":"top-secret",)"
                        R"("token_type":"Bearer","expires_in":3600})";
                    return Head(200, body.size()) + body;
                  }())});
  for (const Row& row : rows) {
    FaultServer server(row.action);
    const bool refreshed = row.name == "token with a line break";
    auto ran = Fails(row.name, {"vy", "unwrap", "a-key", "Y2lwaGVy"},
                     {{"IAM_ENDPOINT", server.url()}, {"ZORCLOUD_HTTP_TIMEOUT", "1"}}, refreshed);
    if (row.name == "accepts and stalls") {
      EXPECT_NE(ran.out.find("context deadline exceeded"), std::string::npos) << ran.out;
    }
    if (row.name == "503 cut short") {
      EXPECT_NE(ran.out.find("Error reading response: unexpected EOF"), std::string::npos)
          << ran.out;
    }
    if (refreshed) {
      EXPECT_NE(ran.out.find("invalid header field value for \"Authorization\""), std::string::npos)
          << ran.out;
    }
  }
  // The commands of the original reports: `vy list` against a stalled token service ends at the
  // limit (its failure text is the fixed one), `vy rotate` shows no piece of a cut token.
  {
    FaultServer stalled(Stall);
    auto ran = Fails("list, stalled", {"vy", "list"},
                     {{"IAM_ENDPOINT", stalled.url()}, {"ZORCLOUD_HTTP_TIMEOUT", "1"}}, false);
    EXPECT_EQ(ran.out, "FAILED\n\nInternal Error, try again.\n\n");
  }
  {
    FaultServer cutToken(FaultServer::Answer(Head(200, cut.size()) + cut));
    auto ran = Fails("rotate, cut token", {"vy", "rotate", "a-key"},
                     {{"IAM_ENDPOINT", cutToken.url()}}, false);
    EXPECT_EQ(ran.out.find("eyJ"), std::string::npos) << ran.out;
  }
  // Nobody listens on port 1 of this machine.
  Fails("connection refused", {"vy", "unwrap", "a-key", "Y2lwaGVy"},
        {{"IAM_ENDPOINT", "http://127.0.0.1:1"}}, false);
}

TEST_F(Faults, KeyService) {
  // The limit holds for the token refresh too, which must succeed first: three seconds leave it
  // room on a loaded machine and under an emulated processor.
  for (const Row& row : ServiceRows()) {
    FaultServer server(row.action);
    Fails(row.name, {"vy", "list"},
          {{"VY_PRIVATE_ADDR", server.url()}, {"ZORCLOUD_HTTP_TIMEOUT", "3"}}, true);
  }
  Fails("connection refused", {"vy", "list"}, {{"VY_PRIVATE_ADDR", "http://127.0.0.1:1"}}, true);
}

TEST_F(Faults, CertificatesThatMustBeRefused) {
  using Certificate = testsupport::HttpsServer::Certificate;
  for (Certificate kind : {Certificate::OtherHost, Certificate::Expired, Certificate::SelfSigned}) {
    testsupport::HttpsServer server(kind);
    ASSERT_TRUE(server.Start());
    // The client trusts the emulator's CA and the bad server's own CA (when it has one).
    const std::string trust = dir_.at("trust.pem");
    {
      std::ofstream out(trust, std::ios::trunc);
      out << hosttest::ReadFile(emulator_->caFile());
      if (!server.CAFile().empty()) out << hosttest::ReadFile(server.CAFile());
    }
    const std::string row = "certificate kind " + std::to_string(static_cast<int>(kind));
    Fails(row + " at the token service", {"vy", "unwrap", "a-key", "Y2lwaGVy"},
          {{"IAM_ENDPOINT", server.BaseURL()}, {"SSL_CERT_FILE", trust}}, false);
    Fails(row + " at the key service", {"vy", "list"},
          {{"VY_PRIVATE_ADDR", server.BaseURL()}, {"SSL_CERT_FILE", trust}}, true);
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(Faults, HostFilesThatCannotBeRead) {
  const std::string host = dir_.at("config/config.json");
  const std::string good = SessionFile();
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"corrupt", [&] { hosttest::WriteFile(host, "{\"IAMToken\": eyJSECRET"); }},
      {"empty", [&] { hosttest::WriteFile(host, ""); }},
      {"a directory",
       [&] {
         std::filesystem::remove(host);
         std::filesystem::create_directory(host);
       }},
  };
  for (const Case& c : cases) {
    c.make();
    Fails("host file " + c.name, {"vy", "list"}, {}, false);
    std::filesystem::remove_all(host);
    hosttest::WriteFile(host, good);
  }
  // The superuser reads any file: the command runs as a user for whom the bits bind.
  RunWithoutPrivileges();
  ::chmod(host.c_str(), 0);
  auto ran = Fails("host file unreadable", {"vy", "list"}, {}, false);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "configuration error: open " + host + ": permission denied\n");
  ::chmod(host.c_str(), 0600);
}

TEST_F(Faults, SettingsFileCorrupt) {
  ASSERT_EQ(Zorcloud({"vy", "region-set", "eu-de"}).status, 0);
  const std::string settings = PluginSettings();
  ASSERT_FALSE(settings.empty());
  hosttest::WriteFile(settings, "{\"TARGET_REGION\": ");
  Fails("settings file corrupt", {"vy", "list"}, {{"VY_PRIVATE_ADDR", ""}}, false);
  EXPECT_EQ(hosttest::ReadFile(settings), "{\"TARGET_REGION\": ");
}

TEST_F(Faults, AFullDiskDuringTheSaveIsAFailure) {
  // The settings: region-set reports FAILED with the reason and the old file stays.
  ASSERT_EQ(Zorcloud({"vy", "region-set", "eu-de"}).status, 0);
  const std::string settings = PluginSettings();
  const std::string before = hosttest::ReadFile(settings);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"vy", "region-set", "us-south"},
        std::vector<std::string>{"vy", "region-set", "--unset"}}) {
    auto ran = WithFullDisk(words);
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_TRUE(ran.out.starts_with("FAILED\n\nUnable to save plugin config: write ")) << ran.out;
    EXPECT_NE(ran.out.find("file too large"), std::string::npos) << ran.out;
    CheckReason(ran);
    EXPECT_EQ(hosttest::ReadFile(settings), before);
    EXPECT_EQ(Leftovers(), "");
  }
  // The host file: the refreshed tokens cannot be saved; the command stops.
  const std::string session = SessionFile();
  auto ran = WithFullDisk({"vy", "list"});
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  EXPECT_TRUE(ran.err.starts_with("configuration error: write ")) << ran.err;
  CheckReason(ran);
  EXPECT_EQ(SessionFile(), session);
  EXPECT_EQ(Leftovers(), "");
}

}  // namespace
}  // namespace e2e
