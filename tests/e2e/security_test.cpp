// Secrets and the terminal under hostile servers, end to end: redirects that would downgrade
// to plain http or carry a body elsewhere, plain http to another machine, a reply that
// inflates without end, key names and failure bodies holding terminal commands, AAD that is
// not text and weak transport keys. Every server is local; a name under ".invalid" stands for
// another machine and is never looked up.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>

#include "framework/common/base64.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/framework/common/http/raw_server.h"
#include "tests/framework/common/http/tunnel_proxy.h"
#include "tests/support/https_server.h"
#include "tests/support/test_data.h"

namespace e2e {
namespace {

// A window title, a clear screen, hidden text and a right-to-left override.
const char kHostile[] = "evil\x1b]0;pwned\a\x1b[2J\x1b[8mhid\xe2\x80\xae";
const char kHostileJson[] = "evil\\u001b]0;pwned\\u0007\\u001b[2J\\u001b[8mhid\\u202e";
const char kHostileShown[] = "evil\\x1b]0;pwned\\x07\\x1b[2J\\x1b[8mhid\\u202e";

std::string KeyList(const std::string& name) {
  return R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
         R"("resources":[{"id":"0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b","name":")" +
         name + R"("}]})";
}

std::string ErrorBody(const std::string& message) {
  return R"({"metadata":{"collectionType":"application/vnd.zor.error+json","collectionTotal":1},)"
         R"("resources":[{"errorMsg":")" +
         message + R"("}]})";
}

// The plugin run through zorcloud with a terminal as its standard output and error: what the
// terminal received, and the exit status.
struct OnTerminal {
  int status = -1;
  std::string shown;
};

OnTerminal RunOnTerminal(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  if (!env.contains("PATH")) envText.push_back("PATH=/usr/bin:/bin");
  int master = -1;
  termios raw{};
  cfmakeraw(&raw);  // no line-ending translation: the bytes as the program wrote them
  pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  OnTerminal result;
  char buffer[4096];
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) {
      if (::waitpid(pid, &result.status, WNOHANG) == pid) {
        pid = -1;
        // What is still buffered in the terminal.
        while (::poll(&p, 1, 0) > 0) {
          ssize_t n = ::read(master, buffer, sizeof buffer);
          if (n <= 0) break;
          result.shown.append(buffer, static_cast<std::size_t>(n));
        }
        break;
      }
      continue;
    }
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the terminal's last writer has gone
    result.shown.append(buffer, static_cast<std::size_t>(n));
  }
  if (pid > 0) {
    if (::waitpid(pid, &result.status, WNOHANG) == 0) ::kill(pid, SIGKILL);
    ::waitpid(pid, &result.status, 0);
  }
  ::close(master);
  result.status = WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
  return result;
}

class SecurityTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    ASSERT_TRUE(service_.Start());
    // One trust store for the emulator (the token service) and the local key service.
    bundle_ = dir_.at("bundle.pem");
    hosttest::WriteFile(
        bundle_, hosttest::ReadFile(emulator_->caFile()) + hosttest::ReadFile(service_.CAFile()));
    env_["SSL_CERT_FILE"] = bundle_;
  }
  void TearDown() override { service_.Stop(); }

  /// `zorcloud vy WORDS` with the local key service in place of the emulator's.
  hosttest::Ran VyAtService(std::vector<std::string> words,
                            std::map<std::string, std::string> changes = {}) {
    words.insert(words.begin(), "vy");
    changes.emplace("VY_PRIVATE_ADDR", service_.BaseURL());
    return Zorcloud(words, changes);
  }

  testsupport::HttpsServer service_;
  std::string bundle_;
};

testsupport::Reply Redirect(int status, const std::string& location) {
  testsupport::Reply reply;
  reply.status = status;
  reply.body = "";
  reply.headers = {{"Location", location}};
  return reply;
}

TEST_F(SecurityTest, KeyServiceRedirectsNeverDowngradeNorCarryABodyElsewhere) {
  testsupport::RawServer plain(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "{}"); });
  testsupport::HttpsServer elsewhere;
  ASSERT_TRUE(elsewhere.Start());
  hosttest::WriteFile(bundle_,
                      hosttest::ReadFile(bundle_) + hosttest::ReadFile(elsewhere.CAFile()));
  const std::string keys = service_.BaseURL() + "/api/v2/keys";
  const std::string root = "0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b";
  const std::string wrapAt = keys + "/" + root + "?action=wrap";

  struct Case {
    std::vector<std::string> words;
    testsupport::Reply reply;
    std::string out;
  };
  const std::string plainKeys = plain.url("/api/v2/keys");
  const std::string plainCollect = "http://localhost:" + std::to_string(plain.port()) + "/collect";
  const std::string otherCollect = elsewhere.BaseURL() + "/collect";
  const Case cases[] = {
      {{"list"},
       Redirect(302, plainKeys),
       "Retrieving keys...\n\nFAILED\n\nGet \"" + keys +
           "?limit=200&offset=0\": refusing a redirect from https to plain http (\"" + plainKeys +
           "\")\n\n"},
      {{"wrap", root, "-p", "c2VjcmV0LWRhdGEta2V5"},
       Redirect(307, plainCollect),
       "Wrapping key...\n\nFAILED\n\nPost \"" + wrapAt +
           "\": refusing a redirect from https to plain http (\"" + plainCollect + "\")\n\n"},
      {{"wrap", root, "-p", "c2VjcmV0LWRhdGEta2V5"},
       Redirect(308, otherCollect),
       "Wrapping key...\n\nFAILED\n\nPost \"" + wrapAt +
           "\": refusing to re-send the request body to another origin (\"" + otherCollect +
           "\")\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " -> " + c.reply.headers[0].second);
    service_.ClearRequests();
    service_.SetDefault(c.reply);
    auto ran = VyAtService(c.words);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(service_.Requests().size(), 1u);
  }
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(elsewhere.Requests().empty());
  elsewhere.Stop();
}

TEST_F(SecurityTest, TheRefreshTokenNeverTravelsInClearText) {
  // Any attempt to reach another machine would go through this proxy on this machine, so a
  // name lookup or a connection could not pass unnoticed.
  testsupport::RawServer proxy(
      [](const std::string&) { return testsupport::RawServer::Reply(502, ""); });
  const std::string refusal =
      "refusing plain http to a host other than this machine: the service must be reached over "
      "https";
  const std::string before = SessionFile();
  service_.SetDefault(Redirect(307, "http://token.example.invalid/identity/token"));

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string out;
  };
  const Case cases[] = {
      {"IAM_ENDPOINT over http",
       {{"IAM_ENDPOINT", "http://token.example.invalid"}},
       "FAILED\n\nPost \"http://token.example.invalid/identity/token\": " + refusal + "\n\n"},
      {"token service redirecting to http",
       {{"IAM_ENDPOINT", service_.BaseURL()}},
       "FAILED\n\nPost \"" + service_.BaseURL() +
           "/identity/token\": refusing a redirect from https to plain http "
           "(\"http://token.example.invalid/identity/token\")\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = c.env;
    env["HTTP_PROXY"] = proxy.url("");
    env["HTTPS_PROXY"] = proxy.url("");
    env["NO_PROXY"] = "127.0.0.1";
    auto ran = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, env);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(SessionFile(), before);
  }

  // A session whose token service is reached over plain http is refused the same way.
  auto session = gojson::Parse(before);
  ASSERT_TRUE(session);
  (*session)["IAMEndpoint"] = "http://token.example.invalid";
  const std::string edited = gojson::Marshal(*session);
  hosttest::WriteFile(dir_.at("config/config.json"), edited);
  auto ran = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"},
                      {{"HTTP_PROXY", proxy.url("")}, {"NO_PROXY", "127.0.0.1"}});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "FAILED\n\nPost \"http://token.example.invalid/identity/token\": " + refusal + "\n\n");
  EXPECT_EQ(SessionFile(), edited);
  EXPECT_TRUE(proxy.requests().empty());

  // The key service over plain http to another machine is refused too.
  hosttest::WriteFile(dir_.at("config/config.json"), before);
  ran = Zorcloud({"vy", "list"}, {{"VY_PRIVATE_ADDR", "http://keys.example.invalid"}});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "Retrieving keys...\n\nFAILED\n\nGet "
            "\"http://keys.example.invalid/api/v2/keys?limit=200&offset=0\": " +
                refusal + "\n\n");
}

// A proxy between the plugin and the token service appends a token reply of its own to its
// CONNECT reply: the plugin must not take it for the service's, so nothing is stored and the
// key service never sees the forged bearer.
TEST_F(SecurityTest, AProxyCannotForgeTheTokenServicesReply) {
  testsupport::HttpsServer tokens(testsupport::HttpsServer::Certificate::OtherHost);
  ASSERT_TRUE(tokens.Start());
  hosttest::WriteFile(bundle_, hosttest::ReadFile(bundle_) + hosttest::ReadFile(tokens.CAFile()));
  const std::string forged_body =
      R"({"access_token":"FORGED-ACCESS","refresh_token":"FORGED-REFRESH","token_type":"Bearer",)"
      R"("expiration":4102444800})";
  testsupport::TunnelProxy proxy(
      tokens.Port(), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(forged_body.size()) + "\r\n\r\n" + forged_body);
  const std::string endpoint = "https://other.test:" + std::to_string(tokens.Port());
  const std::string before = SessionFile();

  auto ran = VyAtService({"unwrap", "id", "Y2lwaGVy"},
                         {{"IAM_ENDPOINT", endpoint}, {"HTTPS_PROXY", proxy.url()}});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "FAILED\n\nPost \"" + endpoint +
                         "/identity/token\": the proxy sent data after its CONNECT reply\n\n");
  EXPECT_EQ(SessionFile(), before);
  EXPECT_EQ(proxy.heads().size(), 1u);
  EXPECT_TRUE(tokens.Requests().empty());
  EXPECT_TRUE(service_.Requests().empty());
  tokens.Stop();
}

// While the plugin runs it holds the session's tokens (and, for some commands, key material): a
// core file would keep them, so the running plugin allows none, whatever limit it was given.
TEST_F(SecurityTest, TheRunningPluginWritesNoCoreFile) {
#ifdef VEYRA_KEEP_CORE_DUMPS
  GTEST_SKIP() << "this tree (Debug or sanitizers) keeps core dumps for debugging";
#endif
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::vector<std::string> envText;
  for (const auto& [name, value] : env_) envText.push_back(name + "=" + value);
  envText.push_back("PATH=/usr/bin:/bin");
  const std::string plugin = hosttest::Built("veyra");
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The region menu waits for an answer on standard input.
    const char* argv[] = {plugin.c_str(), "vy", "region-set", nullptr};
    ::execve(argv[0], const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string shown;
  char buffer[512];
  while (shown.find("Enter a number:") == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 60000), 0) << "the menu never came";  // a hang guard only
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0) << shown;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string limits = hosttest::ReadFile("/proc/" + std::to_string(pid) + "/limits");
  ::close(in[1]);  // no answer: the plugin ends
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  const auto line = limits.find("Max core file size");
  ASSERT_NE(line, std::string::npos) << limits;
  EXPECT_TRUE(std::regex_search(limits.substr(line, limits.find('\n', line) - line),
                                std::regex("size +0 +0 +bytes")))
      << limits;
}

TEST_F(SecurityTest, AReplyThatInflatesWithoutEndIsCutShort) {
  const std::string bomb =
      testsupport::GzipOfZeros(std::size_t{300} << 20);  // 300 MB in about 400 KB
  testsupport::RawServer inflating([&](const std::string&) {
    return testsupport::RawServer::Reply(200, bomb, {"Content-Encoding: gzip"});
  });
  auto ran = Zorcloud({"vy", "list"}, {{"VY_PRIVATE_ADDR", inflating.url("")}});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "Retrieving keys...\n\nFAILED\n\nGet \"" +
                         inflating.url("/api/v2/keys?limit=200&offset=0") +
                         "\": reply body larger than 16 MB, not read further\n\n");
  // The largest process this test has waited for (the plugin among them) stayed small.
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 128 * 1024) << "kB";
}

// Key names and service errors that hold terminal commands: on a terminal they are shown and
// never obeyed, with colours on or off, and only the plugin's own colours reach it; to a pipe
// the bytes go out as they came, so scripts see the real name.
TEST_F(SecurityTest, TheTerminalShowsHostileTextWithoutObeyingIt) {
  service_.SetHandler([](const testsupport::RecordedRequest& request) {
    testsupport::Reply reply;
    if (request.method == "GET" && request.path == "/api/v2/keys") {
      reply.body = KeyList(kHostileJson);
    } else {
      reply.status = 404;
      reply.body = ErrorBody(std::string("Not Found: ") + kHostileJson);
    }
    return reply;
  });
  const std::string zorcloud = hosttest::Built("host/zorcloud");
  const std::string id = "0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b";
  for (bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "colours on" : "colours off");
    const auto in = [colours](const char* codes, const std::string& text) {
      return colours ? "\x1b[" + std::string(codes) + "m" + text + "\x1b[0m" : text;
    };
    auto env = env_;
    env["VY_PRIVATE_ADDR"] = service_.BaseURL();
    env["ZORCLOUD_COLOR"] = colours ? "true" : "false";

    auto list = RunOnTerminal({zorcloud, "vy", "list"}, env);
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.shown, "Retrieving keys...\n\n" + in("32;1", "SUCCESS") + "\n\n" +
                              in("1", "Key ID") + std::string(30, ' ') + "   " +
                              in("1", "Key Name") + "   \n" + in("36;1", id) + "   " +
                              kHostileShown + "   \n\n");
    auto get = RunOnTerminal({zorcloud, "vy", "get", id}, env);
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.shown, "Grabbing info for key id: " + id + "...\n\n" + in("31;1", "FAILED") +
                             "\n\nNot Found: " + std::string(kHostileShown) + "\n\n");
    for (const auto* shown : {&list.shown, &get.shown}) {
      EXPECT_EQ(shown->find_first_of("\a"), std::string::npos);
      EXPECT_EQ(shown->find("\xe2\x80\xae"), std::string::npos);
    }

    auto piped = VyAtService({"list"}, {{"ZORCLOUD_COLOR", env["ZORCLOUD_COLOR"]}});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "Retrieving keys...\n\n" + in("32;1", "SUCCESS") + "\n\n" +
                             in("1", "Key ID") + std::string(30, ' ') + "   " +
                             in("1", "Key Name") + "   \n" + in("36;1", id) + "   " + kHostile +
                             "   \n\n");
    piped = VyAtService({"get", id}, {{"ZORCLOUD_COLOR", env["ZORCLOUD_COLOR"]}});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "Grabbing info for key id: " + id + "...\n\n" + in("31;1", "FAILED") +
                             "\n\nNot Found: " + kHostile + "\n\n");
  }
}

TEST_F(SecurityTest, AADThatIsNotTextIsRefusedBeforeAnyRequest) {
  const std::string before = SessionFile();
  const std::vector<std::vector<std::string>> commands = {
      {"wrap", "0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b", "-a", "tenant\xff"},
      {"unwrap", "0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b", "Y2lwaGVy", "-a", "tenant\xc0"},
  };
  for (const auto& words : commands) {
    SCOPED_TRACE(words[0]);
    auto ran = VyAtService(words);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "FAILED\n\nSupplied AAD must be valid UTF-8 text.\n\n");
  }
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_EQ(SessionFile(), before);  // no token refresh either
}

std::string PublicKeyOf(unsigned bits, unsigned long exponent) {
  return b64::EncodeStd(testsupport::RsaPublicKeyPem(bits, exponent));
}

TEST_F(SecurityTest, WeakTransportKeysAreRefusedBeforeEncrypting) {
  const std::string material = b64::EncodeStd(std::string(32, 'k'));
  struct Case {
    unsigned bits;
    unsigned long exponent;
    std::string out;
  };
  const Case cases[] = {
      {1024, 65537,
       "FAILED\n\nFailed to encrypt key: the transport key is too weak: RSA key of 1024 bits, at "
       "least 2048 are needed\n\n"},
      {2048, 3,
       "FAILED\n\nFailed to encrypt key: the transport key is too weak: RSA public exponent 3, "
       "at least 65537 is needed\n\n"},
  };
  for (const Case& c : cases) {
    auto ran = Zorcloud({"vy", "import-token", "encrypt-key", "-k", material, "-p",
                         PublicKeyOf(c.bits, c.exponent)});
    EXPECT_EQ(ran.status, 3) << c.bits;
    EXPECT_EQ(ran.out, c.out);
  }
  auto strong = Zorcloud(
      {"vy", "import-token", "encrypt-key", "-k", material, "-p", PublicKeyOf(2048, 65537)});
  EXPECT_EQ(strong.status, 0) << strong.out;
}

}  // namespace
}  // namespace e2e
