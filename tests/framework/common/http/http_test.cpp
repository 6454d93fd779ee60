#include "framework/common/http/http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "emulator/certs.h"
#include "framework/common/system.h"
#include "tests/framework/common/http/raw_server.h"
#include "tests/framework/common/http/tunnel_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using namespace std::chrono_literals;

// An httplib server on 127.0.0.1 at a port chosen at run time, stopped with the test.
class LocalServer {
 public:
  explicit LocalServer(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    // One request per connection unless a test asks otherwise, so stopping never waits for
    // an idle keep-alive connection to time out.
    server_->set_keep_alive_max_count(1);
  }
  ~LocalServer() { Stop(); }
  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }
  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  void Stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

http::Request Req(std::string method, std::string url, http::Headers headers = {},
                  std::string body = {}) {
  return http::Request{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

// A private CA and a server certificate for 127.0.0.1, made for one test and written as PEM
// files to a temporary directory of its own; `error` says what failed, if anything.
struct TlsFiles {
  explicit TlsFiles(const emulator::ServerCertOptions& options = {}) {
    auto made = emulator::GenerateServerPki(options);
    if (!made) {
      error = made.error().message;
      return;
    }
    pki = std::move(*made);
    for (const auto& [path, pem] :
         {std::pair{&ca, &pki.ca.cert}, std::pair{&cert, &pki.server.cert},
          std::pair{&key, &pki.server.key}}) {
      if (auto written = emulator::WritePemFile(*path, *pem); !written) {
        error = written.error().message;
      }
    }
  }
  /// A server that presents the certificate.
  std::unique_ptr<httplib::SSLServer> Server() const {
    return std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  }

  testsupport::TempDir temp{"veyra-http"};
  std::filesystem::path dir = temp.path();
  std::string ca = (dir / "ca.pem").string(), cert = (dir / "cert.pem").string(),
              key = (dir / "key.pem").string();
  emulator::ServerPki pki;
  std::string error;
};

// The tests own the environment: no proxy or trust-store variables leak in from outside.
class HttpTest : public ::testing::Test {
 protected:
  sys::FakeEnvironment env_;
  sys::ScopedEnvironment scoped_{env_};
};

TEST_F(HttpTest, RedirectsFollowTheMethodRules) {
  LocalServer s;
  std::mutex mu;
  std::vector<std::string> seen;  // method, body and Authorization at the final target
  s->Post("/from/(\\d+)", [](const httplib::Request& r, httplib::Response& w) {
    w.status = std::stoi(r.matches[1]);
    w.set_header("Location", "/to");
  });
  s->Get("/from/(\\d+)", [](const httplib::Request& r, httplib::Response& w) {
    w.status = std::stoi(r.matches[1]);
    w.set_header("Location", "/to");
  });
  auto record = [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    seen.push_back(r.method + " [" + r.body + "] " + r.get_header_value("Authorization"));
    w.set_content("done", "text/plain");
  };
  s->Get("/to", record);
  s->Post("/to", record);
  s.Start();

  struct Case {
    const char* method;
    int status;
    const char* want;
  };
  const Case cases[] = {
      {"POST", 301, "GET [] secret"},         {"POST", 302, "GET [] secret"},
      {"POST", 303, "GET [] secret"},         {"POST", 307, "POST [payload] secret"},
      {"POST", 308, "POST [payload] secret"}, {"HEAD", 302, "HEAD [] secret"},
      {"GET", 301, "GET [] secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
    http::Request req =
        Req(c.method, s.url("/from/" + std::to_string(c.status)), {{"Authorization", "secret"}},
            std::string(c.method) == "POST" ? "payload" : "");
    auto res = http::Do(req);
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->url, s.url("/to"));
    std::lock_guard lock(mu);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), c.want);
  }
}

TEST_F(HttpTest, RedirectToAnotherHostDropsCredentials) {
  LocalServer target;
  std::string auth = "unset", cookie = "unset", other;
  target->Get("/to", [&](const httplib::Request& r, httplib::Response& w) {
    auth = r.get_header_value("Authorization");
    cookie = r.get_header_value("Cookie");
    other = r.get_header_value("X-Trace");
    w.set_content("ok", "text/plain");
  });
  target.Start();
  LocalServer origin;
  origin->Get("/from", [&](const httplib::Request&, httplib::Response& w) {
    // 127.0.0.1 -> localhost: another host name, so credentials stay behind.
    w.status = 302;
    w.set_header("Location", "http://localhost:" + std::to_string(target.port()) + "/to");
  });
  origin.Start();
  auto res = http::Do(Req("GET", origin.url("/from"),
                          {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"X-Trace", "abc"}}));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(auth, "");
  EXPECT_EQ(cookie, "");
  EXPECT_EQ(other, "abc");
}

TEST_F(HttpTest, TooManyRedirectsIsAnError) {
  LocalServer s;
  s->Get("/loop", [](const httplib::Request&, httplib::Response& w) {
    w.status = 302;
    w.set_header("Location", "/loop");
  });
  s.Start();
  http::Options opts;
  opts.max_redirects = 3;
  auto res = http::Do(Req("GET", s.url("/loop")), opts);
  ASSERT_FALSE(res.has_value());
  // The error names the Location as the server wrote it.
  EXPECT_EQ(res.error().message, "Get \"/loop\": stopped after 3 redirects");
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);
}

TEST_F(HttpTest, TimeLimitCoversTheExchange) {
  LocalServer s;
  s->Get("/slow", [](const httplib::Request&, httplib::Response& w) {
    std::this_thread::sleep_for(800ms);
    w.set_content("late", "text/plain");
  });
  s.Start();
  http::Options opts;
  opts.timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto res = http::Do(Req("GET", s.url("/slow")), opts);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Timeout);
  EXPECT_EQ(res.error().message,
            "Get \"" + s.url("/slow") +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  EXPECT_LT(took, 700ms);
}

TEST_F(HttpTest, CancellationAbortsPromptly) {
  LocalServer s;
  s->Post("/slow", [](const httplib::Request&, httplib::Response& w) {
    std::this_thread::sleep_for(800ms);
    w.set_content("late", "text/plain");
  });
  s.Start();
  std::atomic<bool> cancel{false};
  http::Options opts;
  opts.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  // Run on a worker thread, as the key service client does.
  veyra::Result<http::Response> res = veyra::Fail("not run");
  std::thread worker([&] { res = http::Do(Req("POST", s.url("/slow"), {}, "x"), opts); });
  worker.join();
  canceller.join();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Canceled);
  EXPECT_EQ(res.error().message, "Post \"" + s.url("/slow") + "\": context canceled");
  EXPECT_LT(took, 500ms);
}

TEST_F(HttpTest, KeepAliveOffOpensAConnectionPerRequest) {
  LocalServer s;
  std::set<int> ports;
  std::mutex mu;
  s->set_keep_alive_max_count(10);
  s->set_keep_alive_timeout(1);
  s->Get("/x", [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    ports.insert(r.remote_port);
    w.set_content("ok", "text/plain");
  });
  s.Start();
  for (bool keep_alive : {false, true}) {
    SCOPED_TRACE(keep_alive);
    ports.clear();
    http::Options opts;
    opts.keep_alive = keep_alive;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(http::Do(Req("GET", s.url("/x")), opts).has_value());
    EXPECT_EQ(ports.size(), keep_alive ? 1u : 3u);
  }
}

TEST_F(HttpTest, RequestGoesOutAsBuilt) {
  testsupport::RawServer s([](const std::string&) {
    return testsupport::RawServer::Reply(201, "made", {"X-Id: 7", "x-lower: v"});
  });
  auto res = http::Do(
      Req("PUT", s.url("/a?b=c"), {{"Content-Type", "text/plain"}, {"X-Empty", ""}}, "hello"));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "made");
  EXPECT_EQ(http::HeaderValue(res->headers, "x-id"), "7");
  EXPECT_EQ(http::HeaderValue(res->headers, "X-Lower"), "v");
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0],
            "PUT /a?b=c HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                "\r\nAccept-Encoding: gzip\r\nContent-Type: text/plain\r\nX-Empty:\r\n"
                "Content-Length: 5\r\n\r\nhello");
}

TEST_F(HttpTest, ProxyFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", "http://p:1"}}, "http://svc.test/x", "http://p:1"},
      {{{"http_proxy", "p:2"}}, "http://svc.test/x", "http://p:2"},
      {{{"HTTP_PROXY", "http://p:1"}, {"http_proxy", "http://q:2"}},
       "http://svc.test/",
       "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}}, "https://svc.test/x", ""},
      {{{"HTTPS_PROXY", "http://s:3"}}, "https://svc.test/x", "http://s:3"},
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", "other.test, svc.test"}},
       "https://svc.test/",
       ""},
      {{{"HTTPS_PROXY", "http://s:3"}, {"no_proxy", "test"}}, "https://a.svc.test/", ""},
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", ".svc.test"}},
       "https://svc.test/",
       "http://s:3"},
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", "svc.test:8443"}},
       "https://svc.test/",
       "http://s:3"},
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", "*"}}, "https://svc.test/", ""},
      // Entries without a host name nothing (they once read the first byte of an empty name).
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", ":443"}}, "https://svc.test./", "http://s:3"},
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", "[]:443,"}},
       "https://svc.test./",
       "http://s:3"},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://127.0.0.1:9/", ""},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://localhost:9/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}}, "http://svc.test/", ""},
      // Entries without a host match nothing (and read nothing past their end).
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", ":443"}}, "https://svc.test/", "http://s:3"},
      {{{"HTTPS_PROXY", "http://s:3"}, {"NO_PROXY", ":,[],[]:443, , :"}},
       "https://svc.test/",
       "http://s:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    sys::FakeEnvironment env(c.env);
    sys::ScopedEnvironment scoped(env);
    EXPECT_EQ(http::ProxyFromEnvironment(c.url), c.want);
  }
}

TEST_F(HttpTest, EnvironmentProxyIsUsedOnlyWhenAllowed) {
  testsupport::RawServer proxy(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "via proxy"); });
  env_.Set("HTTP_PROXY", proxy.url(""));
  auto res = http::Do(Req("GET", "http://veyra.test/keys"));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("GET http://veyra.test/keys HTTP/1.1\r\n"));

  // Without use_env_proxy the variable is ignored: the request goes straight to its host.
  testsupport::RawServer direct(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "direct"); });
  http::Options opts;
  opts.use_env_proxy = false;
  env_.Set("NO_PROXY", "");
  res = http::Do(Req("GET", direct.url("/keys")), opts);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(HttpTest, TransportFailuresNameMethodAndUrl) {
  // A port that was just free: nothing listens there.
  int port;
  {
    testsupport::RawServer s([](const std::string&) { return std::string(); });
    port = s.port();
  }
  const std::string url = "http://user:pw@127.0.0.1:" + std::to_string(port) + "/x";
  auto res = http::Do(Req("DELETE", url));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);
  EXPECT_TRUE(res.error().message.starts_with(
      "Delete \"http://user:***@127.0.0.1:" + std::to_string(port) + "/x\": "))
      << res.error().message;

  res = http::Do(Req("GET", "ftp://host/x"));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, "Get \"ftp://host/x\": unsupported protocol scheme \"ftp\"");
}

TEST_F(HttpTest, TlsVerificationUsesTheGivenTrustStore) {
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  const auto& dir = tls.dir;
  const auto& ca = tls.ca;
  const auto& pki = tls.pki;

  LocalServer s(tls.Server());
  s->Get("/x", [](const httplib::Request&, httplib::Response& w) {
    w.set_content("secure", "text/plain");
  });
  s.Start();
  const http::Request req = Req("GET", s.url("/x", "https"));

  // The system store does not know the private CA.
  auto res = http::Do(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);

  http::Options insecure;
  insecure.verify_tls = false;
  res = http::Do(req, insecure);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "secure");

  env_.Set("SSL_CERT_FILE", ca);
  res = http::Do(req);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "secure");

  // SSL_CERT_DIR: a hashed directory, where the CA is found by its subject's hash; one that
  // lacks it is no trust store for this server, whatever the system's holds.
  const auto hashed = dir / "hashed", other = dir / "other";
  std::filesystem::create_directories(hashed);
  std::filesystem::create_directories(other);
  BIO* bio = BIO_new_mem_buf(pki.ca.cert.data(), static_cast<int>(pki.ca.cert.size()));
  X509* ca_cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(ca_cert, nullptr);
  const std::string name = fmt::format("{:08x}.0", X509_subject_name_hash(ca_cert));
  X509_free(ca_cert);
  BIO_free(bio);
  ASSERT_TRUE(emulator::WritePemFile((hashed / name).string(), pki.ca.cert).has_value());
  env_.Set("SSL_CERT_FILE", "");
  for (const auto& [cert_dir, trusted] : {std::pair{hashed, true}, std::pair{other, false}}) {
    SCOPED_TRACE(cert_dir.string());
    env_.Set("SSL_CERT_DIR", cert_dir.string());
    res = http::Do(req);
    EXPECT_EQ(res.has_value(), trusted);
    if (!trusted) {
      EXPECT_EQ(res.error().message, "Get \"" + s.url("/x", "https") +
                                         "\": SSL certificate problem: unable to get local "
                                         "issuer certificate");
    }
  }
  s.Stop();
}

// Secrets stay with their origin: no downgrade from https, Authorization only to the same
// scheme, host and port, and a request body never re-sent to another origin.
TEST_F(HttpTest, RedirectsKeepSecretsWithTheirOrigin) {
  TlsFiles files;
  ASSERT_EQ(files.error, "");

  // Where the redirects point: records what arrives.
  testsupport::RawServer other(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "other"); });
  std::string target;  // the Location every origin answers with
  auto redirect = [&](const httplib::Request& r, httplib::Response& w) {
    w.status = std::stoi(r.get_header_value("X-Status"));
    w.set_header("Location", target);
  };
  LocalServer plain;
  plain->Get("/from", redirect);
  plain->Post("/from", redirect);
  plain.Start();
  LocalServer tls(files.Server());
  tls->Get("/from", redirect);
  tls->Post("/from", redirect);
  tls.Start();
  http::Options insecure;
  insecure.verify_tls = false;

  const std::string otherUrl = other.url("/collect");
  const std::string otherLocal = "http://localhost:" + std::to_string(other.port()) + "/collect";
  struct Case {
    std::string from, method, status, location;
    std::string error;     // empty: followed
    std::string received;  // the head and body `other` got, from its request line to the body
  };
  const Case cases[] = {
      // https -> http on the same host name, with or without a body: refused.
      {tls.url("/from", "https"), "GET", "302", otherUrl,
       "Get \"" + tls.url("/from", "https") +
           "\": refusing a redirect from https to plain http (\"" + otherUrl + "\")",
       ""},
      {tls.url("/from", "https"), "POST", "307", otherLocal,
       "Post \"" + tls.url("/from", "https") +
           "\": refusing a redirect from https to plain http (\"" + otherLocal + "\")",
       ""},
      // The same host on another port is another origin: the body is not re-sent.
      {plain.url("/from"), "POST", "308", otherUrl,
       "Post \"" + plain.url("/from") +
           "\": refusing to re-send the request body to another origin (\"" + otherUrl + "\")",
       ""},
      // 302 turns a POST into a GET without body: followed, but without Authorization.
      {plain.url("/from"), "POST", "302", otherUrl, "", "GET /collect HTTP/1.1\r\n[]"},
      {plain.url("/from"), "GET", "301", otherUrl, "", "GET /collect HTTP/1.1\r\n[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " " + c.method + " " + c.status + " -> " + c.location);
    target = c.location;
    const std::size_t before = other.requests().size();
    auto res = http::Do(
        Req(c.method, c.from, {{"Authorization", "Bearer secret-token"}, {"X-Status", c.status}},
            c.method == "POST" ? "data-key-bytes" : ""),
        insecure);
    if (!c.error.empty()) {
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().message, c.error);
      EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);
      EXPECT_EQ(other.requests().size(), before);
      continue;
    }
    ASSERT_TRUE(res.has_value()) << res.error().message;
    ASSERT_EQ(other.requests().size(), before + 1);
    const std::string raw = other.requests().back();
    EXPECT_EQ(raw.substr(0, raw.find("\r\n") + 2) + "[" + testsupport::RawServer::BodyOf(raw) + "]",
              c.received);
    EXPECT_EQ(raw.find("secret-token"), std::string::npos);
  }
  plain.Stop();
  tls.Stop();
}

TEST_F(HttpTest, PlainHttpOnlyToThisMachine) {
  struct HostCase {
    const char* host;
    bool local;
  };
  const HostCase hosts[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.255.0.254", true},
      {"::1", true},
      {"localhost.invalid", false},
      {"127.0.0.1.invalid", false},
      {"127.1", false},
      {"127.0.0.256", false},
      {"128.0.0.1", false},
      {"0127.0.0.1x", false},
      {"", false},
      {"::2", false},
  };
  for (const HostCase& c : hosts) EXPECT_EQ(http::IsLocalHost(c.host), c.local) << c.host;

  // A proxy on this machine would see any attempt to reach the other host, so no name lookup
  // or connection happens unnoticed.
  testsupport::RawServer proxy(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "via proxy"); });
  env_.Set("HTTP_PROXY", proxy.url(""));
  testsupport::RawServer local([](const std::string&) {
    return testsupport::RawServer::Reply(302, "", {"Location: http://token.example.invalid/t"});
  });
  http::Options options;
  options.plain_http_only_local = true;
  const std::string refusal =
      "refusing plain http to a host other than this machine: the service must be reached over "
      "https";
  auto res =
      http::Do(Req("POST", "http://token.example.invalid/identity/token", {}, "t=1"), options);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Post \"http://token.example.invalid/identity/token\": " + refusal);
  res = http::Do(Req("GET", local.url("/keys")), options);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, "Get \"http://token.example.invalid/t\": " + refusal);
  EXPECT_EQ(local.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());

  // This machine over plain http stays possible.
  testsupport::RawServer ok(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "fine"); });
  res = http::Do(Req("GET", "http://localhost:" + std::to_string(ok.port()) + "/"), options);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "fine");
}

TEST_F(HttpTest, RepliesAreBoundedAfterDecoding) {
  const std::string bomb = testsupport::GzipOfZeros(300u << 20);  // 300 MB of zeros in about 400 KB
  const std::string fits = testsupport::GzipOfZeros(http::kMaxReplyBody);
  testsupport::RawServer s([&](const std::string& raw) {
    const bool big = raw.starts_with("GET /bomb ");
    const bool plain = raw.starts_with("GET /plain ");
    if (plain) return testsupport::RawServer::Reply(200, std::string(http::kMaxReplyBody + 1, 'x'));
    return testsupport::RawServer::Reply(200, big ? bomb : fits, {"Content-Encoding: gzip"});
  });
  for (const char* path : {"/bomb", "/plain"}) {
    auto res = http::Do(Req("GET", s.url(path)));
    ASSERT_FALSE(res.has_value()) << path;
    EXPECT_EQ(res.error().message,
              "Get \"" + s.url(path) + "\": reply body larger than 16 MB, not read further");
  }
  auto res = http::Do(Req("GET", s.url("/fits")));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body.size(), http::kMaxReplyBody);
}

}  // namespace

namespace {

TEST_F(HttpTest, HeaderTextWithLineBreaksOrNulIsRefusedBeforeSending) {
  testsupport::RawServer server(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "{}"); });
  struct Case {
    std::string name;
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {"Authorization", "Bearer acc\r\nX-Injected: 1",
       "invalid header field value for \"Authorization\" (it holds CR, LF or NUL)"},
      {"Authorization", "Bearer acc\nX-Injected: 1",
       "invalid header field value for \"Authorization\" (it holds CR, LF or NUL)"},
      {"Authorization", std::string("Bearer acc\0tail", 15),
       "invalid header field value for \"Authorization\" (it holds CR, LF or NUL)"},
      {"X-A\r\nX-B", "v", "invalid header field name (it holds CR, LF or NUL)"},
  };
  for (const auto& c : cases) {
    auto res = http::Do(Req("GET", server.url("/k"), {{"Accept", "*/*"}, {c.name, c.value}}));
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind, veyra::ErrorKind::Header);
    EXPECT_EQ(res.error().message, "Get \"" + server.url("/k") + "\": " + c.want);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, ABodyThatEndsEarlyIsAResponseWithAReadError) {
  for (int status : {200, 401, 503}) {
    SCOPED_TRACE(status);
    testsupport::RawServer server([status](const std::string&) {
      return "HTTP/1.1 " + std::to_string(status) +
             " X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"partial\":";
    });
    auto res = http::Do(Req("GET", server.url("/k")));
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->status, status);
    EXPECT_EQ(res->body, "{\"partial\":");
    EXPECT_EQ(res->body_error, "unexpected EOF");
  }
  // A whole body has no read error.
  testsupport::RawServer whole(
      [](const std::string&) { return testsupport::RawServer::Reply(200, "{}"); });
  auto res = http::Do(Req("GET", whole.url("/k")));
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->body_error, "");
}

}  // namespace

namespace {

// https through a proxy: a CONNECT tunnel (with the proxy's credentials from its URL), inside
// which the server's certificate is verified for the host name the URL gives.
TEST_F(HttpTest, HttpsThroughAProxyTunnelsAndVerifiesTheHostName) {
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  LocalServer s(tls.Server());
  s->Get("/x", [](const httplib::Request& r, httplib::Response& w) {
    w.set_content("tunnelled to " + r.get_header_value("Host"), "text/plain");
  });
  s.Start();
  testsupport::TunnelProxy proxy(s.port());
  env_.Set("HTTPS_PROXY", proxy.url());
  env_.Set("SSL_CERT_FILE", tls.ca);

  // The certificate names 127.0.0.1, not svc.test: refused, after the tunnel was set up.
  auto res = http::Do(Req("GET", "https://svc.test:8443/x"));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Get \"https://svc.test:8443/x\": SSL certificate problem: hostname mismatch");
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_EQ(proxy.heads()[0],
            "CONNECT svc.test:8443 HTTP/1.1\r\nHost: svc.test:8443\r\n"
            "Proxy-Authorization: Basic dToxOnA=\r\n\r\n");

  http::Options insecure;
  insecure.verify_tls = false;
  res = http::Do(Req("GET", "https://svc.test/x"), insecure);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "tunnelled to svc.test");
  ASSERT_EQ(proxy.heads().size(), 2u);
  EXPECT_TRUE(proxy.heads()[1].starts_with("CONNECT svc.test:443 HTTP/1.1\r\n"));
  s.Stop();
}

// A proxy that appends a reply of its own to its CONNECT reply cannot pass it off as the
// server's: the exchange fails before anything is sent through the tunnel.
TEST_F(HttpTest, BytesAProxySendsAfterItsConnectReplyAreRefused) {
  emulator::ServerCertOptions names;
  names.altNames = "DNS:svc.test";
  TlsFiles tls(names);
  ASSERT_EQ(tls.error, "");
  std::atomic<int> served{0};
  LocalServer s(tls.Server());
  s->Post("/identity/token", [&served](const httplib::Request&, httplib::Response& w) {
    ++served;
    w.set_content(R"({"access_token":"real"})", "application/json");
  });
  s.Start();
  env_.Set("SSL_CERT_FILE", tls.ca);
  const std::string forged =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 27\r\n\r\n"
      R"({"access_token":"FORGED-1"})";
  const std::string url = fmt::format("https://svc.test:{}/identity/token", s.port());
  {
    testsupport::TunnelProxy honest(s.port());
    env_.Set("HTTPS_PROXY", honest.url());
    auto res = http::Do(Req("POST", url, {}, "grant_type=x"));
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->body, R"({"access_token":"real"})");
  }
  testsupport::TunnelProxy proxy(s.port(), forged);
  env_.Set("HTTPS_PROXY", proxy.url());
  auto res = http::Do(Req("POST", url, {}, "grant_type=x"));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Post \"" + url + "\": the proxy sent data after its CONNECT reply");
  EXPECT_EQ(proxy.heads().size(), 1u);
  EXPECT_EQ(served.load(), 1);  // the honest proxy's exchange only
  s.Stop();
}

// A certificate that names its server only in the subject's common name is refused: names are
// checked against subjectAltName alone.
TEST_F(HttpTest, ACertificateNamingItsHostOnlyInTheCommonNameIsRefused) {
  emulator::ServerCertOptions cn_only;
  cn_only.altNames = "";  // no subjectAltName at all; the common name is "localhost"
  cn_only.commonName = "localhost";
  TlsFiles tls(cn_only);
  ASSERT_EQ(tls.error, "");
  LocalServer s(tls.Server());
  s->Get("/x", [](const httplib::Request&, httplib::Response& w) { w.set_content("x", "text/plain"); });
  s.Start();
  env_.Set("SSL_CERT_FILE", tls.ca);
  const std::string url = fmt::format("https://localhost:{}/x", s.port());
  auto res = http::Do(Req("GET", url));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Get \"" + url + "\": SSL certificate problem: hostname mismatch");
  s.Stop();
}

}  // namespace
