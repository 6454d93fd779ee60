// Redirects of the HTTP client: the method rules, and credentials, bodies and plain http kept
// where they belong.
#include "tests/framework/common/http/http_fixture.h"

namespace {

using namespace httptest;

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

}  // namespace
