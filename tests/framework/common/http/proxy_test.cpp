// Proxies of the HTTP client: which one the environment names, and the CONNECT tunnel.
#include "tests/framework/common/http/http_fixture.h"
#include "tests/framework/common/http/watched_relay.h"

namespace {

using namespace httptest;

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

// A proxy whose port is not 1 to 65535 ends the exchange before anything is sent, with a text
// that names the variable (and not the value, which may hold a password); nothing is opened
// ahead either. The ports that once wrapped around: a port above 65535 reached that port less
// 65536, -1 reached 65535, and a number or text too long ended the process.
TEST_F(HttpTest, AProxyPortOutsideOneTo65535IsAnErrorNamingTheVariable) {
  testsupport::WatchedRelay proxy(0);
  const std::string port = std::to_string(proxy.port());
  struct Case {
    const char* variable;
    std::string value;
    const char* url;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", "http://127.0.0.1:abc", "https://kms.example.invalid/keys"},
      {"HTTPS_PROXY", "http://127.0.0.1:99999999999999999999", "https://kms.example.invalid/keys"},
      {"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port() + 65536),
       "https://kms.example.invalid/keys"},
      {"HTTPS_PROXY", "http://127.0.0.1:-1", "https://kms.example.invalid/keys"},
      {"HTTPS_PROXY", "http://127.0.0.1:0", "https://kms.example.invalid/keys"},
      {"HTTPS_PROXY", "http://127.0.0.1:65536", "https://kms.example.invalid/keys"},
      {"HTTPS_PROXY", "http://[::1]:+" + port, "https://kms.example.invalid/keys"},
      {"https_proxy", "127.0.0.1:" + port + "x", "https://kms.example.invalid/keys"},
      {"HTTP_PROXY", "http://127.0.0.1: " + port, "http://kms.example.invalid/keys"},
      {"http_proxy", "http://user:secret", "http://kms.example.invalid/keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    sys::FakeEnvironment env({{c.variable, c.value}});
    sys::ScopedEnvironment scoped(env);
    auto warm = http::Preconnect(c.url, {});
    auto res = http::Do(Req("GET", c.url));
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message,
              fmt::format("Get \"{}\": {}: the proxy's port must be a number from 1 to 65535",
                          c.url, c.variable));
    EXPECT_EQ(http::DeliveryOf(res.error()), http::Delivery::kFinal);
  }
  // Ports at the ends of the range are used.
  for (const std::string value : {"http://127.0.0.1:1", "http://127.0.0.1:65535"}) {
    sys::FakeEnvironment env({{"HTTPS_PROXY", value}});
    sys::ScopedEnvironment scoped(env);
    auto res = http::Do(Req("GET", "https://kms.example.invalid/keys"));
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message.find("the proxy's port"), std::string::npos)
        << res.error().message;
  }
  EXPECT_TRUE(http::EndPreconnects());
  EXPECT_TRUE(proxy.connections().empty());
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

// A proxy that refuses the tunnel, hangs up or says nothing ends the exchange with a text that
// says so (or at the time limit), before anything is sent for the server.
TEST_F(HttpTest, AProxyThatRefusesClosesOrStallsEndsTheExchange) {
  testsupport::RawServer refusing([](const std::string&) {
    return std::string(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
        "realm=\"p\"\r\nContent-Length: 0\r\n\r\n");
  });
  testsupport::RawServer closing([](const std::string&) { return std::string(); });
  testsupport::WatchedRelay stalling(0);  // accepts, reads, never answers
  const std::string url = "https://svc.test/api/v2/keys";
  const std::string deadline =
      "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  struct Case {
    const char* name;
    std::string proxy;
    veyra::ErrorKind kind;
    std::string why;
  };
  const Case cases[] = {
      {"407", refusing.url(""), veyra::ErrorKind::Transport, "CONNECT tunnel failed, response 407"},
      {"closes", closing.url(""), veyra::ErrorKind::Transport,
       "Proxy CONNECT aborted: end of stream"},
      {"stalls", fmt::format("http://127.0.0.1:{}", stalling.port()), veyra::ErrorKind::Timeout,
       deadline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("HTTPS_PROXY", c.proxy);
    http::Options opts;
    if (c.kind == veyra::ErrorKind::Timeout) opts.timeout = 500ms;
    auto res = http::Do(Req("GET", url, {{"Authorization", "Bearer secret"}}), opts);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind, c.kind);
    EXPECT_EQ(res.error().message, "Get \"" + url + "\": " + c.why);
  }
  for (const auto& head : {refusing.requests()[0], closing.requests()[0]}) {
    EXPECT_EQ(head, "CONNECT svc.test:443 HTTP/1.1\r\nHost: svc.test:443\r\n\r\n");
  }
  // The client gave up and closed; the relay has then read all it sent.
  ASSERT_TRUE(stalling.WaitForClosed(0, 30s));
  EXPECT_EQ(stalling.connections().size(), 1u);
  EXPECT_EQ(stalling.connections()[0].from_client,
            "CONNECT svc.test:443 HTTP/1.1\r\nHost: svc.test:443\r\n\r\n");
}

}  // namespace
