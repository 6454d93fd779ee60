#include "framework/common/http/exchange.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <vector>

#include "framework/common/http/connection.h"
#include "framework/common/http/preconnect.h"
#include "framework/common/secret.h"
#include "framework/common/system/net.h"
#include "framework/common/text/text.h"

namespace http::detail {
namespace {

namespace bhttp = boost::beast::http;

std::string Text(boost::beast::string_view s) { return std::string(s.data(), s.size()); }

std::string TooLarge() {
  return fmt::format("reply body larger than {} MB, not read further",
                     kMaxReplyBody / (1024 * 1024));
}

// Connections kept for keep-alive, per thread; the oldest is closed first.
constexpr std::size_t kMaxIdle = 4;

std::vector<std::unique_ptr<Connection>>& Idle() {
  thread_local std::vector<std::unique_ptr<Connection>> idle;
  return idle;
}

std::unique_ptr<Connection> TakeIdle(const std::string& key) {
  auto& idle = Idle();
  for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
    if ((*it)->key == key) {
      auto conn = std::move(*it);
      idle.erase(std::next(it).base());
      return conn;
    }
  }
  return nullptr;
}

void Keep(std::unique_ptr<Connection> conn) {
  auto& idle = Idle();
  if (idle.size() >= kMaxIdle) idle.erase(idle.begin());
  idle.push_back(std::move(conn));
}

// Whether the server has closed (or reset) its side of an open connection that nothing has
// been sent on yet; data it sent and the client has not read yet (TLS session tickets) is not a
// close.
bool PeerClosed(Connection& conn) {
  return sys::PeerClosed(sys::Socket(static_cast<std::intptr_t>(conn.socket.native_handle())));
}

// Whether a kept connection is as its last reply left it: the server has neither closed it nor
// sent anything since. Bytes it sent unasked would be read as the reply to the next request, and
// a request written on a connection the server is closing is lost after it may have arrived: such
// a connection is closed unused. Over TLS, what the TLS layer holds unread counts too.
bool StillIdle(Connection& conn) {
  if (conn.buffer.size() != 0) return false;
  if (conn.tls) {
    SSL* ssl = conn.tls->native_handle();
    if (SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0) return false;
  }
  return sys::SocketQuiet(sys::Socket(static_cast<std::intptr_t>(conn.socket.native_handle())));
}

// A gzip or zlib body decoded, bounded by kMaxReplyBody. A body that was cut short decodes as
// far as it goes; a whole body must hold a whole compressed stream.
std::expected<std::string, Cause> Inflate(const std::string& data, bool cut_short) {
  if (data.empty()) return std::string();
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    return std::unexpected(Cause{"cannot start decoding the reply"});
  }
  std::string out;
  std::array<char, 1 << 16> chunk{};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - z.avail_out;
    if (produced > kMaxReplyBody - out.size()) {
      inflateEnd(&z);
      return std::unexpected(Cause{TooLarge()});
    }
    out.append(chunk.data(), produced);
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0 || inflateReset(&z) != Z_OK) break;  // or another member follows
      continue;
    }
    if (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0)) continue;
    break;  // the input ran out before the end, or the data is not valid
  }
  const std::string why = z.msg != nullptr ? z.msg : "the compressed body ends early";
  inflateEnd(&z);
  if (rc != Z_STREAM_END && !cut_short) {
    return std::unexpected(Cause{fmt::format("Error while processing content unencoding: {}", why)});
  }
  return out;
}

// What one attempt on a connection came to.
struct Attempt {
  std::expected<HopResult, Cause> outcome;
  bool reusable = false;

  static Attempt Done(std::expected<HopResult, Cause> outcome) {
    return Attempt{std::move(outcome), false};
  }
};

class Exchange {
 public:
  Exchange(const Hop& hop, const UrlParts& parts, const Options& options, const Limits& limits)
      : hop_(hop), parts_(parts), options_(options), limits_(limits) {}

  std::expected<HopResult, Cause> Run() {
    auto route = RouteFor(parts_, options_);
    if (!route) return std::unexpected(route.error());
    proxy_ = route->proxy;
    trust_ = route->trust;
    const std::string& key = route->key;
    if (options_.cancel != nullptr && options_.cancel->load()) {
      return std::unexpected(Interrupted(Interrupt::kCancel));
    }
    // Once a byte of the request is written the server may act on it: whatever happens then,
    // only the caller (see retry.h) may send the request again. So the connection is chosen
    // before: a kept one that is still idle, else the one opened ahead, else a new one.
    std::unique_ptr<Connection> conn = options_.keep_alive ? TakeIdle(key) : nullptr;
    while (conn && !StillIdle(*conn)) {
      conn->Close();
      conn = TakeIdle(key);
    }
    if (!conn) {
      if (auto warm = TakeWarm(key)) {
        // Opened ahead of this request (Preconnect): it may still be opening. A server that
        // closes idle connections may have closed it meanwhile: then a new one is opened,
        // before anything is sent, as if there had been none.
        auto opened = AwaitWarm(*warm, limits_);
        if (!opened) return std::unexpected(opened.error());
        // Over TLS the server may have sent its session tickets, not read yet: only a close
        // tells there. Without TLS any byte it sent is unasked.
        if ((*opened)->tls ? !PeerClosed(**opened) : StillIdle(**opened)) {
          conn = std::move(*opened);
        } else {
          (*opened)->Close();
        }
      }
    }
    if (!conn) {
      conn = std::make_unique<Connection>();
      conn->key = key;
      if (auto opened = Open(*conn, parts_, proxy_, options_.verify_tls, trust_, limits_);
          !opened) {
        return std::unexpected(opened.error());
      }
    }
    Attempt attempt = conn->tls ? Send(*conn, *conn->tls) : Send(*conn, conn->socket);
    if (attempt.reusable && options_.keep_alive) {
      Keep(std::move(conn));
    } else {
      conn->Close();
    }
    return std::move(attempt.outcome);
  }

 private:
  // The request head as the caller built it: Host (unless given), credentials from the URL,
  // the accepted encoding, the caller's headers in their order, the body's length.
  std::string Head(bool sends_body, bool accept_gzip) const {
    std::string head = hop_.method + " ";
    if (proxy_ && parts_.scheme == "http") {
      head += parts_.scheme + "://" + Authority(parts_, !IsDefaultPort(parts_)) + parts_.target;
    } else {
      head += parts_.target;
    }
    head += " HTTP/1.1\r\n";
    if (HeaderValue(hop_.headers, "Host").empty()) {
      head += "Host: " + Authority(parts_, !IsDefaultPort(parts_)) + "\r\n";
    }
    if (!parts_.userinfo.empty() && HeaderValue(hop_.headers, "Authorization").empty()) {
      head += "Authorization: " + BasicCredentials(parts_.userinfo) + "\r\n";
    }
    if (proxy_ && parts_.scheme == "http" && !proxy_->userinfo.empty()) {
      head += "Proxy-Authorization: " + BasicCredentials(proxy_->userinfo) + "\r\n";
    }
    if (accept_gzip) head += "Accept-Encoding: gzip\r\n";
    bool has_length = false;
    for (const auto& [name, value] : hop_.headers) {
      has_length |= text::EqualFoldASCII(name, "Content-Length");
      head += value.empty() ? name + ":\r\n" : name + ": " + value + "\r\n";
    }
    if (sends_body && !has_length) head += fmt::format("Content-Length: {}\r\n", hop_.body.size());
    head += "\r\n";
    return head;
  }

  // Sends the request on `conn` and reads the reply.
  template <class Stream>
  Attempt Send(Connection& conn, Stream& stream) {
    Attempt attempt;
    auto abort = [&] { conn.Close(); };
    auto fail = [](std::string text) {
      return Attempt::Done(std::unexpected(Cause{std::move(text)}));
    };
    // From the first write on, the server may have the request (or a part of it) and act on it.
    auto lost = [](std::string text) {
      return Attempt::Done(std::unexpected(MaybeSent(Cause{std::move(text)})));
    };
    auto interrupted = [](Interrupt why) {
      Cause cause = Interrupted(why);
      if (why == Interrupt::kDeadline) cause = MaybeSent(std::move(cause));
      return Attempt::Done(std::unexpected(std::move(cause)));
    };
    const std::string& method = hop_.method;
    const bool sends_body =
        !hop_.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    bool has_encoding = false;
    for (const auto& header : hop_.headers)
      has_encoding |= text::EqualFoldASCII(header.first, "Accept-Encoding");
    const bool accept_gzip = !has_encoding && method != "HEAD";
    const std::string head = Head(sends_body, accept_gzip);

    // Head and body leave in one write: over TLS, two buffers would go as two records and
    // two segments. The copy may hold a secret of the body and is wiped once sent.
    std::string wire = head + hop_.body;
    ErrorCode ec;
    auto why = Await(
        conn, limits_, ec,
        [&](auto handler) { asio::async_write(stream, asio::buffer(wire), handler); }, abort);
    secret::Wipe(wire);
    if (why != Interrupt::kNone) return interrupted(why);
    if (ec) return lost(fmt::format("Send failure: {}", ec.message()));

    // Interim replies (100 Continue and the like) come before the final one.
    std::optional<bhttp::response_parser<bhttp::string_body>> parser;
    for (;;) {
      parser.emplace();
      parser->header_limit(100 * 1024);
      parser->body_limit(kMaxReplyBody);
      if (method == "HEAD") parser->skip(true);
      why = Await(
          conn, limits_, ec,
          [&](auto handler) { bhttp::async_read_header(stream, conn.buffer, *parser, handler); },
          abort);
      if (why != Interrupt::kNone) return interrupted(why);
      if (ec == bhttp::error::body_limit) return fail(TooLarge());
      if (ec) {
        const bool nothing = !parser->got_some();
        if (nothing &&
            (ec == bhttp::error::end_of_stream || ec == asio::ssl::error::stream_truncated)) {
          return lost("Empty reply from server");
        }
        return lost(fmt::format("Recv failure: {}", ec.message()));
      }
      const unsigned status = parser->get().result_int();
      if (status >= 200 || status == 101) break;
    }

    HopResult result;
    result.status = parser->get().result_int();
    for (const auto& field : parser->get()) {
      result.headers.emplace_back(Text(field.name_string()), Text(field.value()));
    }
    if (!parser->is_done()) {
      why = Await(
          conn, limits_, ec,
          [&](auto handler) { bhttp::async_read(stream, conn.buffer, *parser, handler); }, abort);
      if (why != Interrupt::kNone) return interrupted(why);
      if (ec == asio::ssl::error::stream_truncated) {
        // The server closed without a TLS goodbye: the end of a body that runs to the close.
        parser->put_eof(ec);
      }
      if (ec == bhttp::error::body_limit) return fail(TooLarge());
      if (ec) {
        // A status arrived and then the body broke off: that is a reply whose body could not
        // be read, which the callers handle as such, not a failed exchange.
        result.body_error = ec == bhttp::error::partial_message || ec == asio::error::eof
                                ? std::string("unexpected EOF")
                                : fmt::format("Recv failure: {}", ec.message());
      }
    }
    result.body = std::move(parser->get().body());
    // A connection is kept only when the reply ended exactly where its bytes did: anything the
    // server sent beyond it must not be taken for the reply to the next request.
    // Nor after a status that a retry sends the request again for (429 and the 5xx ones): the
    // check before a kept connection is used cannot see what the server writes on it after that
    // check (a reply nobody asked for, a moment after its 503), so the retry opens a new one.
    attempt.reusable = result.body_error.empty() && parser->is_done() && parser->keep_alive() &&
                       conn.buffer.size() == 0 && result.status != 429 && result.status < 500;

    if (accept_gzip) {
      const std::string encoding =
          text::ToLowerASCII(TrimOWS(HeaderValue(result.headers, "Content-Encoding")));
      if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        auto decoded = Inflate(result.body, !result.body_error.empty());
        if (!decoded) return Attempt::Done(std::unexpected(decoded.error()));
        result.body = std::move(*decoded);
        result.decompressed = true;
      }
    }
    attempt.outcome = std::move(result);
    return attempt;
  }

  const Hop& hop_;
  const UrlParts& parts_;
  const Options& options_;
  const Limits& limits_;
  std::optional<UrlParts> proxy_;
  TrustStore trust_;
};

}  // namespace

veyra::Result<HopResult> Perform(std::string_view method, const Hop& hop, const Options& options,
                                 std::optional<Clock::time_point> deadline) {
  auto parts = Parts(hop.url);
  if (!parts) {
    return std::unexpected(Failure(method, hop.url, Cause{"unsupported protocol scheme \"\""}));
  }
  if (parts->scheme != "http" && parts->scheme != "https") {
    return std::unexpected(Failure(
        method, hop.url, Cause{fmt::format("unsupported protocol scheme \"{}\"", parts->scheme)}));
  }
  if (deadline && *deadline <= Clock::now()) {
    return std::unexpected(
        Failure(method, hop.url, InterruptedBeforeSending(Interrupt::kDeadline)));
  }
  const Limits limits{deadline, options.cancel};
  auto result = Exchange(hop, *parts, options, limits).Run();
  if (!result) return std::unexpected(Failure(method, hop.url, result.error()));
  return std::move(*result);
}

}  // namespace http::detail
