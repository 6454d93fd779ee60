// Kept connections: a request that went out on one is never sent again by the client itself (only
// the caller's retry plan may send it again, judging the loss as "may have arrived"), and a kept
// connection the server has written on since its last reply is not used: those bytes are not the
// reply to the next request. Every wait is for an event; the bounds only catch a hang.
#include <linux/sockios.h>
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

// A server on 127.0.0.1 that hands each accepted connection, with its number (0 for the first),
// to a script of the test; it counts the requests the script reads.
class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedServer&, int fd, int index)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listener_ = testsupport::ListenOnLoopback(8, port_);
    thread_ = std::thread([this] {
      for (int index = 0; !stop_; ++index) {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 20) <= 0) {
        }
        if (stop_) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        script_(*this, fd, index);
        ::close(fd);
      }
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

  /// Reads one request (head and Content-Length body); false when the client closed first.
  bool Read(int fd) {
    std::string data;
    char byte;
    while (!data.ends_with("\r\n\r\n")) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kHangMs) <= 0 || ::read(fd, &byte, 1) != 1) return false;
      data += byte;
    }
    std::size_t length = 0;
    if (auto at = data.find("\r\nContent-Length:"); at != std::string::npos) {
      length = std::strtoul(data.c_str() + at + 17, nullptr, 10);
    }
    for (; length > 0; --length) {
      if (::read(fd, &byte, 1) != 1) return false;
    }
    ++requests_;
    return true;
  }
  /// Writes `text` and waits until the client's side has received all of it.
  static void Write(int fd, const std::string& text) {
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    int unacknowledged = 0;
    for (int i = 0;
         i < kHangMs && ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  Script script_;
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

// The server answers 503 and keeps the connection, then closes it once the next request has
// arrived on it; a request on a connection of its own gets 200. Only the retry plan may send the
// lost request again: not at all for a request that must not be repeated, and as its attempt 3
// for one that may be.
TEST_F(HttpTest, ARequestLostOnAKeptConnectionIsSentAgainOnlyByTheRetryPlan) {
  for (auto repeat : {http::retry::Repeat::kAtMostOnce, http::retry::Repeat::kIdempotent}) {
    const bool idempotent = repeat == http::retry::Repeat::kIdempotent;
    SCOPED_TRACE(idempotent ? "idempotent" : "at most once");
    ScriptedServer server([](ScriptedServer& s, int fd, int index) {
      if (!s.Read(fd)) return;
      if (index == 0) {
        ScriptedServer::Write(fd, k503);
        s.Read(fd);  // and closed without a reply
        return;
      }
      ScriptedServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    const std::string url = server.url("/identity/token");
    std::vector<std::string> told;
    auto result = Attempts(url, repeat, told);
    if (idempotent) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->body, "ok");
      EXPECT_EQ(server.requests(), 3);
      ASSERT_EQ(told.size(), 2u);
      EXPECT_TRUE(told[1].starts_with("retry: POST " + url + ": attempt 2 of 3 failed (Post \"" +
                                      url + "\": Empty reply from server); attempt 3 in "))
          << told[1];
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, "Post \"" + url + "\": Empty reply from server");
      EXPECT_EQ(http::DeliveryOf(result.error()), http::Delivery::kMaybeSent);
      EXPECT_EQ(server.requests(), 2);
      ASSERT_EQ(told.size(), 2u);
      EXPECT_EQ(told[1], "retry: POST " + url + ": attempt 2 of 3 failed (Post \"" + url +
                             "\": Empty reply from server); not tried again, as the service may "
                             "have acted on it");
    }
  }
}

// After its 503 the server writes a 200 nobody asked for on the kept connection (while the
// client waits to try again): that is not the reply to attempt 2, which goes out on a new
// connection and gets its own reply. A kept connection the server has closed is not written on
// either.
TEST_F(HttpTest, AKeptConnectionTheServerWroteOnOrClosedSinceItsReplyIsNotUsed) {
  for (bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "closed" : "written on");
    std::mutex mu;
    int idle_fd = -1;
    ScriptedServer server([&](ScriptedServer& s, int fd, int index) {
      if (!s.Read(fd)) return;
      if (index == 0) {
        {
          std::lock_guard lock(mu);
          idle_fd = fd;
        }
        ScriptedServer::Write(fd, k503);
        // Held open until the client has made its second attempt elsewhere.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, kHangMs) > 0) s.Read(fd);  // counted if it was sent here
        std::lock_guard lock(mu);
        idle_fd = -1;
        return;
      }
      ScriptedServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer");
    });
    std::vector<std::string> told;
    auto result = Attempts(server.url("/keys"), http::retry::Repeat::kAtMostOnce, told, [&] {
      std::lock_guard lock(mu);
      if (closes) {
        ::shutdown(idle_fd, SHUT_WR);
        ScriptedServer::Write(idle_fd, "");
      } else {
        ScriptedServer::Write(idle_fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked");
      }
    });
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->body, "answer");
    EXPECT_EQ(told.size(), 1u);
    // The first connection carried one request only.
    EXPECT_EQ(server.requests(), 2);
  }
}

// The same for a plain connection opened ahead: what the server wrote on it before any request
// is not a reply; the request goes out on a new connection.
TEST_F(HttpTest, AConnectionOpenedAheadThatTheServerWroteOnIsNotUsed) {
  std::atomic<bool> written{false};
  ScriptedServer server([&](ScriptedServer& s, int fd, int index) {
    if (index == 0) {
      ScriptedServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked");
      written = true;
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, kHangMs) > 0) s.Read(fd);  // counted if it was sent here
      return;
    }
    if (s.Read(fd)) ScriptedServer::Write(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer");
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
