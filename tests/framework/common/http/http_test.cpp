// One exchange of the HTTP client: the request as built, the reply bounded, time limits,
// cancellation, keep-alive and the texts of failures.
#include "tests/framework/common/http/http_fixture.h"
#include "tests/framework/common/http/watched_relay.h"

namespace {

using namespace httptest;

// The server holds its reply until the client has given up: only the time limit can end
// the exchange (without it, the hang guard of the gate would, with a reply).
TEST_F(HttpTest, TimeLimitCoversTheExchange) {
  Gate gate;
  LocalServer s;
  s->Get("/slow", [&gate](const httplib::Request&, httplib::Response& w) {
    gate.Hold();
    w.set_content("late", "text/plain");
  });
  s.Start();
  http::Options opts;
  opts.timeout = 200ms;
  auto res = http::Do(Req("GET", s.url("/slow")), opts);
  gate.Open();
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Timeout);
  EXPECT_EQ(res.error().message,
            "Get \"" + s.url("/slow") +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  EXPECT_EQ(gate.arrived(), 1);
}

// Cancelled once the request has reached the server, which holds its reply until the client
// has given up.
TEST_F(HttpTest, CancellationAbortsTheExchange) {
  Gate gate;
  LocalServer s;
  s->Post("/slow", [&gate](const httplib::Request&, httplib::Response& w) {
    gate.Hold();
    w.set_content("late", "text/plain");
  });
  s.Start();
  std::atomic<bool> cancel{false};
  http::Options opts;
  opts.cancel = &cancel;
  // Run on a worker thread, as the key service client does.
  veyra::Result<http::Response> res = veyra::Fail("not run");
  std::thread worker([&] { res = http::Do(Req("POST", s.url("/slow"), {}, "x"), opts); });
  EXPECT_TRUE(gate.WaitForArrivals(1));
  cancel = true;
  worker.join();
  gate.Open();
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Canceled);
  EXPECT_EQ(res.error().message, "Post \"" + s.url("/slow") + "\": context canceled");
}

// Connections are counted where they are accepted, in a relay before the server. The client
// runs on a thread of its own, so the connections it keeps close when it ends and the server
// never waits for an idle one.
TEST_F(HttpTest, KeepAliveOffOpensAConnectionPerRequest) {
  LocalServer s;
  s->set_keep_alive_max_count(10);
  s->Get("/x",
         [](const httplib::Request&, httplib::Response& w) { w.set_content("ok", "text/plain"); });
  s.Start();
  for (bool keep_alive : {false, true}) {
    SCOPED_TRACE(keep_alive);
    testsupport::WatchedRelay relay(s.port());
    const std::string url = fmt::format("http://127.0.0.1:{}/x", relay.port());
    http::Options opts;
    opts.keep_alive = keep_alive;
    std::thread client([&] {
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(http::Do(Req("GET", url), opts).has_value());
    });
    client.join();
    const std::size_t opened = keep_alive ? 1u : 3u;
    EXPECT_EQ(relay.connections().size(), opened);
    for (std::size_t i = 0; i < opened; ++i) EXPECT_TRUE(relay.WaitForClosed(i, 30s)) << i;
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

// A body without a Content-Length (chunked, or running to the close of the connection) is
// bounded as one with it: the bound itself is read, a byte more is not.
TEST_F(HttpTest, BodiesWithoutALengthAreBoundedToo) {
  const std::string head = "HTTP/1.1 200 X\r\nConnection: close\r\n";
  const auto chunked = [&](std::size_t size) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, kChunk);
      out += fmt::format("{:x}\r\n", n) + std::string(n, 'c') + "\r\n";
      left -= n;
    }
    return out + "0\r\n\r\n";
  };
  const auto to_close = [&](std::size_t size) { return head + "\r\n" + std::string(size, 'e'); };
  testsupport::RawServer s([&](const std::string& raw) {
    const bool over = raw.find("/over ") != std::string::npos;
    const std::size_t size = over ? http::kMaxReplyBody + 1 : http::kMaxReplyBody;
    return raw.starts_with("GET /chunked/") ? chunked(size) : to_close(size);
  });
  for (const auto& [framing, fill] : {std::pair{"/chunked", 'c'}, std::pair{"/close", 'e'}}) {
    SCOPED_TRACE(framing);
    auto res = http::Do(Req("GET", s.url(std::string(framing) + "/over")));
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);
    EXPECT_EQ(res.error().message, "Get \"" + s.url(std::string(framing) + "/over") +
                                       "\": reply body larger than 16 MB, not read further");
    res = http::Do(Req("GET", s.url(std::string(framing) + "/fits")));
    ASSERT_TRUE(res.has_value()) << res.error().message;
    EXPECT_EQ(res->body_error, "");
    EXPECT_EQ(res->body.size(), std::size_t{16} << 20);
    EXPECT_EQ(res->body.find_first_not_of(fill), std::string::npos);
  }
}

// "deflate" (the zlib format) is decoded as gzip is, and bounded after decoding as gzip is.
TEST_F(HttpTest, DeflateRepliesAreDecodedAndBounded) {
  const std::string small = testsupport::ZlibOfZeros(1000);
  const std::string bomb = testsupport::ZlibOfZeros(std::size_t{300} << 20);
  testsupport::RawServer s([&](const std::string& raw) {
    const bool big = raw.starts_with("GET /bomb ");
    return testsupport::RawServer::Reply(200, big ? bomb : small,
                                         {"Content-Encoding: deflate", "X-Kept: 1"});
  });
  auto res = http::Do(Req("GET", s.url("/small")));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, std::string(1000, '\0'));
  // The decoded body's length and encoding are no longer those the headers gave.
  EXPECT_EQ(http::HeaderValue(res->headers, "Content-Encoding"), "");
  EXPECT_EQ(http::HeaderValue(res->headers, "Content-Length"), "");
  EXPECT_EQ(http::HeaderValue(res->headers, "X-Kept"), "1");
  res = http::Do(Req("GET", s.url("/bomb")));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Get \"" + s.url("/bomb") + "\": reply body larger than 16 MB, not read further");
}

// The reply's head is bounded: a server cannot make the client hold headers without end.
TEST_F(HttpTest, AReplyHeadBeyondItsBoundIsRefused) {
  const auto head_of = [](std::size_t bytes) {
    std::string headers;
    for (int i = 0; headers.size() < bytes; ++i) {
      headers += fmt::format("X-Filler-{}: {}\r\n", i, std::string(1000, 'f'));
    }
    return headers;
  };
  testsupport::RawServer s([&](const std::string& raw) {
    const bool big = raw.starts_with("GET /big ");
    return "HTTP/1.1 200 X\r\n" + head_of(big ? 200 * 1024 : 60 * 1024) +
           "Content-Length: 2\r\nConnection: close\r\n\r\nok";
  });
  auto res = http::Do(Req("GET", s.url("/big")));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);
  EXPECT_EQ(res.error().message,
            "Get \"" + s.url("/big") + "\": Recv failure: header limit exceeded");
  res = http::Do(Req("GET", s.url("/large")));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "ok");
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
