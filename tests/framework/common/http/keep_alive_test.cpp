// Kept connections: a request that went out on one is never sent again by the client itself (only
// the caller's retry plan may send it again, judging the loss as "may have arrived"), and a kept
// connection the server has written on since its last reply is not used: those bytes are not the
// reply to the next request. Every wait is for an event; the bounds only catch a hang.
#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/common/http/retry.h"
#include "tests/framework/common/http/http_fixture.h"
#include "tests/framework/common/http/loopback.h"

namespace httptest {
namespace {

constexpr int kHangMs = 30000;  // only ever reached when something hangs

// A server on 127.0.0.1, plain or TLS, that hands each accepted connection, with its number (0
// for the first), to a script of the test; it counts the requests the script reads.
class ScriptedServer {
 public:
  /// One accepted connection.
  struct Peer {
    int fd = -1;
    SSL* ssl = nullptr;  // set for TLS
  };
  using Script = std::function<void(ScriptedServer&, Peer&, int index)>;

  /// With `tls`, the server speaks TLS with its certificate.
  explicit ScriptedServer(Script script, const TlsFiles* tls = nullptr)
      : script_(std::move(script)) {
    if (tls != nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_file(ctx_, tls->cert.c_str(), SSL_FILETYPE_PEM);
      SSL_CTX_use_PrivateKey_file(ctx_, tls->key.c_str(), SSL_FILETYPE_PEM);
    }
    listener_ = testsupport::ListenOnLoopback(8, port_);
    thread_ = std::thread([this] {
      for (int index = 0; !stop_; ++index) {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 20) <= 0) {
        }
        if (stop_) return;
        Peer peer{::accept(listener_, nullptr, nullptr)};
        if (peer.fd < 0) return;
        if (ctx_ != nullptr) {
          peer.ssl = SSL_new(ctx_);
          SSL_set_fd(peer.ssl, peer.fd);
        }
        if (peer.ssl == nullptr || SSL_accept(peer.ssl) == 1) script_(*this, peer, index);
        if (peer.ssl != nullptr) SSL_free(peer.ssl);
        ::close(peer.fd);
      }
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }

  std::string url(const std::string& path) const {
    return (ctx_ != nullptr ? "https" : "http") + std::string("://127.0.0.1:") +
           std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

  /// Reads one request (head and Content-Length body); false when the client closed first.
  bool Read(Peer& peer) {
    std::string data;
    char byte;
    while (!data.ends_with("\r\n\r\n")) {
      if (!ReadByte(peer, byte)) return false;
      data += byte;
    }
    std::size_t length = 0;
    if (auto at = data.find("\r\nContent-Length:"); at != std::string::npos) {
      length = std::strtoul(data.c_str() + at + 17, nullptr, 10);
    }
    for (; length > 0; --length) {
      if (!ReadByte(peer, byte)) return false;
    }
    ++requests_;
    return true;
  }
  /// Writes `text` and waits until the client's side has received all of it.
  static void Write(Peer& peer, const std::string& text) {
    if (peer.ssl != nullptr) {
      SSL_write(peer.ssl, text.data(), static_cast<int>(text.size()));
    } else {
      (void)!::send(peer.fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    Delivered(peer);
  }
  /// Closes the server's side (over TLS with a close_notify), the socket still open.
  static void Close(Peer& peer) {
    if (peer.ssl != nullptr) SSL_shutdown(peer.ssl);
    ::shutdown(peer.fd, SHUT_WR);
    Delivered(peer);
  }

 private:
  static bool ReadByte(Peer& peer, char& byte) {
    if (peer.ssl == nullptr || SSL_pending(peer.ssl) == 0) {
      pollfd p{peer.fd, POLLIN, 0};
      if (::poll(&p, 1, kHangMs) <= 0) return false;
    }
    if (peer.ssl != nullptr) return SSL_read(peer.ssl, &byte, 1) == 1;
    return ::read(peer.fd, &byte, 1) == 1;
  }
  // Waits until the client has acknowledged everything sent (the close included).
  static void Delivered(Peer& peer) {
    int unacknowledged = 0;
    for (int i = 0;
         i < kHangMs && ::ioctl(peer.fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Script script_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

const std::string k503 =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\nbusy";

// `attempts` of a POST through the retry plan, waits skipped; the trace's lines in `told`.
veyra::Result<http::Response> Attempts(const std::string& url, http::retry::Repeat repeat,
                                       std::vector<std::string>& told,
                                       std::function<void()> between = {}) {
  sys::SetSleep([&](std::chrono::nanoseconds, const std::atomic<bool>*) {
    if (between) between();
    return true;
  });
  http::retry::Plan plan;
  plan.attempts = 3;
  plan.repeat = repeat;
  plan.trace = [&](const std::string& line) { told.push_back(line); };
  const http::Request request = Req("POST", url, {}, "grant_type=refresh_token");
  auto result = http::retry::Run(plan, request, [&] { return http::Do(request); });
  sys::SetSleep(nullptr);
  return result;
}

// A connection kept after a 200 carries the next request, which the server reads and then
// closes the connection without a reply. Only the retry plan may send the lost request again:
// not at all for a request that must not be repeated, and as its attempt 2, on a new
// connection, for one that may be.
TEST_F(HttpTest, ARequestLostOnAKeptConnectionIsSentAgainOnlyByTheRetryPlan) {
  for (auto repeat : {http::retry::Repeat::kAtMostOnce, http::retry::Repeat::kIdempotent}) {
    const bool idempotent = repeat == http::retry::Repeat::kIdempotent;
    SCOPED_TRACE(idempotent ? "idempotent" : "at most once");
    ScriptedServer server([](ScriptedServer& s, ScriptedServer::Peer& peer, int index) {
      if (!s.Read(peer)) return;
      ScriptedServer::Write(peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      if (index == 0) s.Read(peer);  // and closed without a reply
    });
    const std::string url = server.url("/identity/token");
    auto first = http::Do(Req("GET", url));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    std::vector<std::string> told;
    auto result = Attempts(url, repeat, told);
    const std::string failed = "retry: POST " + url + ": attempt 1 of 3 failed (Post \"" + url +
                               "\": Empty reply from server); ";
    ASSERT_EQ(told.size(), 1u);
    if (idempotent) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->body, "ok");
      EXPECT_EQ(server.requests(), 3);
      EXPECT_TRUE(told[0].starts_with(failed + "attempt 2 in ")) << told[0];
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, "Post \"" + url + "\": Empty reply from server");
      EXPECT_EQ(http::DeliveryOf(result.error()), http::Delivery::kMaybeSent);
      EXPECT_EQ(server.requests(), 2);
      EXPECT_EQ(told[0], failed + "not tried again, as the service may have acted on it");
    }
  }
}

// After its 503 the server writes a 200 nobody asked for on the kept connection a moment later,
// after the client has checked the connection before reusing it (here the retry does not wait):
// the retry never goes out on the connection of the failed reply, so that 200 is never taken
// for its reply. Ten runs at each delay.
TEST_F(HttpTest, ARetryNeverUsesTheConnectionOfTheFailedReply) {
  for (int delay_ms : {20, 100, 300}) {
    for (int run = 0; run < 10; ++run) {
      SCOPED_TRACE(fmt::format("{} ms, run {}", delay_ms, run));
      ScriptedServer server([&](ScriptedServer& s, ScriptedServer::Peer& peer, int index) {
        if (!s.Read(peer)) return;
        if (index == 0) {
          ScriptedServer::Write(peer, k503);
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          // Not waited for: the client may have closed the connection by now.
          const std::string unasked = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked";
          (void)!::send(peer.fd, unasked.data(), unasked.size(), MSG_NOSIGNAL);
          // Held open until the client has gone; a request sent here is counted.
          pollfd p{peer.fd, POLLIN | POLLRDHUP, 0};
          if (::poll(&p, 1, kHangMs) > 0) s.Read(peer);
          return;
        }
        ScriptedServer::Write(peer, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer");
      });
      std::vector<std::string> told;
      auto result = Attempts(server.url("/keys"), http::retry::Repeat::kAtMostOnce, told);
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->body, "answer");
      EXPECT_EQ(told.size(), 1u);
      // The first connection carried one request only.
      EXPECT_EQ(server.requests(), 2);
    }
  }
}

// After its reply the server writes a 200 nobody asked for on the kept connection, or closes
// it, before the next request: that is not the reply to the next request, which goes out on a
// new connection and gets its own reply.
TEST_F(HttpTest, AKeptConnectionTheServerWroteOnOrClosedSinceItsReplyIsNotUsed) {
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  env_.Set("SSL_CERT_FILE", tls.ca);
  for (bool secure : {false, true}) {
    for (bool closes : {false, true}) {
      SCOPED_TRACE(
          fmt::format("{}, {}", secure ? "TLS" : "plain", closes ? "closed" : "written on"));
      std::mutex mu;
      ScriptedServer::Peer* idle = nullptr;
      ScriptedServer server(
          [&](ScriptedServer& s, ScriptedServer::Peer& peer, int index) {
            if (!s.Read(peer)) return;
            if (index == 0) {
              // The connection's TLS state is shared with the test, which writes on it between
              // the requests: each side uses it under `mu`.
              {
                std::lock_guard lock(mu);
                idle = &peer;
                ScriptedServer::Write(peer, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
              }
              // Held open until the client has made its second request elsewhere.
              pollfd p{peer.fd, POLLIN | POLLRDHUP, 0};
              const bool woke = ::poll(&p, 1, kHangMs) > 0;
              std::lock_guard lock(mu);
              if (woke) s.Read(peer);  // counted if it was sent here
              idle = nullptr;
              return;
            }
            ScriptedServer::Write(peer, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer");
          },
          secure ? &tls : nullptr);
      auto first = http::Do(Req("GET", server.url("/keys")));
      ASSERT_TRUE(first.has_value()) << first.error().message;
      EXPECT_EQ(first->body, "first");
      {
        std::lock_guard lock(mu);
        ASSERT_NE(idle, nullptr);
        if (closes) {
          ScriptedServer::Close(*idle);
        } else {
          ScriptedServer::Write(*idle, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked");
        }
      }
      auto result = http::Do(Req("GET", server.url("/keys")));
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->body, "answer");
      // The first connection carried one request only.
      EXPECT_EQ(server.requests(), 2);
    }
  }
}

// The same for a plain connection opened ahead: what the server wrote on it before any request
// is not a reply; the request goes out on a new connection.
TEST_F(HttpTest, AConnectionOpenedAheadThatTheServerWroteOnIsNotUsed) {
  std::atomic<bool> written{false};
  ScriptedServer server([&](ScriptedServer& s, ScriptedServer::Peer& peer, int index) {
    if (index == 0) {
      ScriptedServer::Write(peer, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked");
      written = true;
      pollfd p{peer.fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, kHangMs) > 0) s.Read(peer);  // counted if it was sent here
      return;
    }
    if (s.Read(peer)) {
      ScriptedServer::Write(peer, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer");
    }
  });
  const std::string url = server.url("/keys");
  auto warm = http::Preconnect(url, {});
  ASSERT_TRUE(warm);
  while (!written) std::this_thread::yield();
  auto res = http::Do(Req("GET", url));
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "answer");
  EXPECT_EQ(server.requests(), 1);
}

}  // namespace
}  // namespace httptest
