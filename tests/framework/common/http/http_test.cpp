// One exchange of the HTTP client: the request as built, the reply bounded, time limits,
// cancellation, keep-alive and the texts of failures.
#include "tests/framework/common/http/http_fixture.h"

namespace {

using namespace httptest;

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
