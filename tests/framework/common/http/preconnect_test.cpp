// Connections opened ahead of their request: the request uses the connection opened for it,
// a connection nobody took is closed without a byte sent, and a connection that could not be
// opened fails the request with the text it would have had anyway. Every wait is for an event.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/framework/common/http/http_fixture.h"
#include "tests/framework/common/http/loopback.h"
#include "tests/framework/common/http/watched_relay.h"

namespace {

using namespace httptest;

constexpr auto kHang = std::chrono::seconds(30);  // only ever reached when something hangs

TEST_F(HttpTest, ARequestUsesTheConnectionOpenedAheadForIt) {
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  LocalServer s(tls.Server());
  s->Get("/keys", [](const httplib::Request&, httplib::Response& w) {
    w.set_content("keys", "text/plain");
  });
  s.Start();
  testsupport::WatchedRelay relay(s.port());
  env_.Set("SSL_CERT_FILE", tls.ca);
  const std::string url = fmt::format("https://127.0.0.1:{}/keys", relay.port());
  http::Options options;
  options.keep_alive = false;

  auto warm = http::Preconnect(url, options);
  ASSERT_TRUE(relay.WaitForAccepted(1, kHang));
  auto res = http::Do(Req("GET", url), options);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "keys");
  // The one connection carried the handshake and the request; none other was opened.
  EXPECT_EQ(relay.connections().size(), 1u);

  // Used once: the next request opens a connection of its own.
  res = http::Do(Req("GET", url), options);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(relay.connections().size(), 2u);
  s.Stop();
}

TEST_F(HttpTest, AConnectionOpenedAheadAndNeverUsedIsClosedWithoutARequest) {
  testsupport::WatchedRelay relay(0);
  const std::string url = fmt::format("http://127.0.0.1:{}/keys", relay.port());
  {
    auto warm = http::Preconnect(url, {});
    ASSERT_TRUE(relay.WaitForAccepted(1, kHang));
  }
  ASSERT_TRUE(relay.WaitForClosed(0, kHang));
  EXPECT_EQ(relay.connections()[0].from_client, "");
}

TEST_F(HttpTest, OptionsThatDifferUseAConnectionOfTheirOwn) {
  LocalServer s;
  s->Get("/keys", [](const httplib::Request&, httplib::Response& w) {
    w.set_content("ok", "text/plain");
  });
  s.Start();
  testsupport::WatchedRelay relay(s.port());
  const std::string url = fmt::format("http://127.0.0.1:{}/keys", relay.port());
  http::Options proxied;
  proxied.use_env_proxy = true;
  env_.Set("HTTP_PROXY", "http://proxy.invalid:3128");  // never used: loopback is not proxied
  http::Options insecure;
  insecure.verify_tls = false;
  auto warm = http::Preconnect(url, insecure);
  ASSERT_TRUE(relay.WaitForAccepted(1, kHang));
  auto res = http::Do(Req("GET", url), proxied);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  ASSERT_TRUE(relay.WaitForAccepted(2, kHang));
  EXPECT_EQ(relay.connections()[0].from_client, "");
  warm = http::Preconnection();  // the server's worker need not wait for it to time out
  ASSERT_TRUE(relay.WaitForClosed(0, kHang));
  s.Stop();
}

// A server that closes idle connections may close the one opened ahead before the request comes
// (while the token exchange or the session lock held the command up): the request then opens a
// new one instead of failing on the closed one.
TEST_F(HttpTest, AConnectionOpenedAheadThatTheServerClosedIsReplaced) {
  int port = 0;
  const int listener = testsupport::ListenOnLoopback(4, port);
  ASSERT_GE(listener, 0);
  std::atomic<bool> closed_first{false};
  std::thread server([&] {
    ::close(::accept(listener, nullptr, nullptr));  // idle: closed at once
    closed_first = true;
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return;  // the client opened nothing more: a hang guard
    const int second = ::accept(listener, nullptr, nullptr);
    std::string head;
    char byte;
    while (!head.ends_with("\r\n\r\n") && ::read(second, &byte, 1) == 1) head += byte;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    (void)!::write(second, reply.data(), reply.size());
    ::close(second);
  });
  const std::string url = fmt::format("http://127.0.0.1:{}/keys", port);
  auto warm = http::Preconnect(url, {});
  while (!closed_first) std::this_thread::yield();
  auto res = http::Do(Req("GET", url));
  server.join();
  ::close(listener);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "ok");
}

// A request that finds its connection still opening (here: a server silent during the TLS
// handshake) waits for it within its own time limit, whatever the early connection's.
TEST_F(HttpTest, ARequestWaitingForAConnectionStillOpeningKeepsItsOwnLimit) {
  testsupport::WatchedRelay silent(0);
  const std::string url = fmt::format("https://127.0.0.1:{}/keys", silent.port());
  auto warm = http::Preconnect(url, {});
  ASSERT_TRUE(silent.WaitForClientBytes(0, kHang));
  http::Options limited;
  limited.timeout = 300ms;
  auto res = http::Do(Req("GET", url), limited);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Timeout);
  EXPECT_EQ(res.error().message,
            "Get \"" + url +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // The request waited for the connection opened for it: none other was opened.
  EXPECT_EQ(silent.connections().size(), 1u);
}

// A connection nobody will take stops opening at once, even when the server stays silent
// through the TLS handshake: dropped, or given up as the process ends.
TEST_F(HttpTest, AConnectionGivenUpWhileStillOpeningIsClosedAtOnce) {
  testsupport::WatchedRelay silent(0);
  const std::string url = fmt::format("https://127.0.0.1:{}/keys", silent.port());
  {
    auto warm = http::Preconnect(url, {});
    ASSERT_TRUE(silent.WaitForClientBytes(0, kHang));
  }
  ASSERT_TRUE(silent.WaitForClosed(0, kHang));

  auto held = http::Preconnect(url, {});
  ASSERT_TRUE(silent.WaitForClientBytes(1, kHang));
  EXPECT_TRUE(http::EndPreconnects());
  ASSERT_TRUE(silent.WaitForClosed(1, kHang));
  EXPECT_TRUE(http::EndPreconnects());  // nothing left to end
  EXPECT_EQ(silent.connections().size(), 2u);
}

// A connection opened ahead is verified under the trust store of its time: a request made under
// another (SSL_CERT_FILE or SSL_CERT_DIR changed meanwhile) opens one of its own, and is verified
// under its own: refused where the store no longer vouches for the server, accepted where the
// store of the early connection did not.
TEST_F(HttpTest, AConnectionOpenedAheadServesOnlyARequestUnderTheSameTrustStore) {
  TlsFiles tls, other;
  ASSERT_EQ(tls.error, "");
  ASSERT_EQ(other.error, "");
  // A hashed directory that holds the server's CA, and one that holds the other CA.
  auto hashed = [](const std::filesystem::path& dir, const std::string& pem) {
    std::filesystem::create_directories(dir);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    const std::string name = fmt::format("{:08x}.0", X509_subject_name_hash(cert));
    X509_free(cert);
    BIO_free(bio);
    EXPECT_TRUE(emulator::WritePemFile((dir / name).string(), pem).has_value());
    return dir.string();
  };
  const std::string trusting_dir = hashed(tls.dir / "trusting", tls.pki.ca.cert);
  const std::string other_dir = hashed(tls.dir / "other", other.pki.ca.cert);

  LocalServer s(tls.Server());
  s->Get("/keys", [](const httplib::Request&, httplib::Response& w) {
    w.set_content("keys", "text/plain");
  });
  s.Start();
  testsupport::WatchedRelay relay(s.port());
  const std::string url = fmt::format("https://127.0.0.1:{}/keys", relay.port());
  const std::string refused =
      "Get \"" + url + "\": SSL certificate problem: unable to get local issuer certificate";
  http::Options options;
  options.keep_alive = false;

  struct Case {
    const char* variable;
    std::string trusting, untrusting;
  };
  std::size_t opened = 0;
  for (const Case& c :
       {Case{"SSL_CERT_FILE", tls.ca, other.ca}, Case{"SSL_CERT_DIR", trusting_dir, other_dir}}) {
    for (bool ahead_trusted : {true, false}) {
      SCOPED_TRACE(fmt::format("{} {} ahead", c.variable, ahead_trusted ? "trusting" : "other"));
      env_.Unset("SSL_CERT_FILE");
      env_.Unset("SSL_CERT_DIR");
      env_.Set(c.variable, ahead_trusted ? c.trusting : c.untrusting);
      auto warm = http::Preconnect(url, options);
      ASSERT_TRUE(warm);
      ASSERT_TRUE(relay.WaitForAccepted(++opened, kHang));
      env_.Set(c.variable, ahead_trusted ? c.untrusting : c.trusting);
      auto res = http::Do(Req("GET", url), options);
      // The request opened a connection of its own.
      EXPECT_EQ(relay.connections().size(), ++opened);
      if (ahead_trusted) {
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error().message, refused);
      } else {
        ASSERT_TRUE(res.has_value()) << res.error().message;
        EXPECT_EQ(res->body, "keys");
      }
    }
  }
  s.Stop();
}

// Plain http is opened ahead only to this machine when only there it is allowed: to any other
// host (here: forms of 127.0.0.1 that do not name it as this machine's own names do, which a
// lookup still takes there) nothing is opened, as the request would be refused.
TEST_F(HttpTest, PlainHttpToAnotherHostIsNotOpenedAhead) {
  testsupport::WatchedRelay plain(0), secure(0);
  http::Options local;
  local.plain_http_only_local = true;
  for (const char* host : {"127.1", "2130706433", "0x7f000001"}) {
    const std::string url = fmt::format("http://{}:{}/keys", host, plain.port());
    SCOPED_TRACE(url);
    EXPECT_FALSE(http::Preconnect(url, local));
    auto res = http::Do(Req("GET", url), local);
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().message,
              "Get \"" + url +
                  "\": refusing plain http to a host other than this machine: the service must be "
                  "reached over https");
    // https is opened ahead to any host.
    EXPECT_TRUE(http::Preconnect(fmt::format("https://{}:{}/keys", host, secure.port()), local));
  }
  EXPECT_TRUE(http::EndPreconnects());
  EXPECT_TRUE(plain.connections().empty());
  // Plain http to this machine is opened ahead.
  auto warm = http::Preconnect(fmt::format("http://127.0.0.1:{}/keys", plain.port()), local);
  EXPECT_TRUE(warm);
  ASSERT_TRUE(plain.WaitForAccepted(1, kHang));
}

// A port nobody listens on: the request gets the text it would have had without the early
// connection.
TEST_F(HttpTest, AConnectionThatCouldNotBeOpenedFailsTheRequestWithItsUsualText) {
  const int port = testsupport::RefusingPort();
  const std::string url = fmt::format("https://127.0.0.1:{}/api/v2/keys", port);
  const std::string refused = fmt::format(
      "Get \"{}\": Failed to connect to 127.0.0.1 port {}: Connection refused", url, port);

  auto cold = http::Do(Req("GET", url));
  ASSERT_FALSE(cold.has_value());
  EXPECT_EQ(cold.error().message, refused);

  auto warm = http::Preconnect(url, {});
  auto res = http::Do(Req("GET", url));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message, refused);
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);
}

}  // namespace

namespace exit_test {

using namespace httptest;

// A process that ends while a connection opened ahead is still inside the TLS library (here: the
// trust store, a file of many certificates, still being read) ends cleanly without having to
// give it up itself: the HTTP layer waits for it before the exit tears the library down. The
// library is set up first as any other part of a program may (the test's servers do).
TEST_F(HttpTest, AProcessEndsCleanlyWhileAConnectionIsStillOpeningAhead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  const std::string store = (tls.dir / "many.pem").string();
  {
    std::string pem;
    for (int i = 0; i < 2000; ++i) pem += tls.pki.ca.cert;
    std::FILE* f = std::fopen(store.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(pem.data(), 1, pem.size(), f);
    std::fclose(f);
  }
  for (int run = 0; run < 3; ++run) {
    EXPECT_EXIT(
        {
          OPENSSL_init_ssl(0, nullptr);
          testsupport::WatchedRelay silent(0);
          env_.Set("SSL_CERT_FILE", store);
          auto warm = http::Preconnect(fmt::format("https://127.0.0.1:{}/keys", silent.port()), {});
          // The connection is made: its thread is reading the trust store.
          if (!silent.WaitForAccepted(1, kHang)) std::_Exit(3);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "run " << run;
  }
}

}  // namespace exit_test

namespace exit_test {

using namespace httptest;

// A connection opened ahead whose thread never comes back (its trust store is a FIFO nobody
// writes, whose opening blocks): the program's own EndPreconnects and the exit's after it wait
// once in all for it, the bound of one wait (5 s), not once each.
TEST_F(HttpTest, AStuckConnectionOpenedAheadHoldsTheExitForOneWaitOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  const std::string fifo = (tls.dir / "store.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        testsupport::WatchedRelay silent(0);
        env_.Set("SSL_CERT_FILE", fifo);
        auto warm = http::Preconnect(fmt::format("https://127.0.0.1:{}/keys", silent.port()), {});
        if (!silent.WaitForAccepted(1, kHang)) std::_Exit(3);
        // As the plugin's main() ends: then the exit's own call.
        if (http::EndPreconnects()) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
}

}  // namespace exit_test
