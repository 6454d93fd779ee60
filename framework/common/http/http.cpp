// The one HTTP client: Boost.Asio moves the bytes, Boost.Beast parses the replies and OpenSSL
// (linked into the program) does TLS. This is the only source file that includes Beast or Asio.
//
// The plugin is started anew for every command, so the client must cost nothing until it is
// used: no shared libraries to load, no trust store read before the first TLS handshake, and
// then only the certificates a verification looks up in the hashed directory.
//
// Redirects are followed here with the usual rules (301/302/303 turn into GET without body,
// 307/308 keep method and body) and secrets stay with their origin: no redirect from https to
// http, sensitive headers only to the same scheme, host and port, and a body never re-sent to
// another origin. The request head is written here, byte for byte as the caller built it (names
// as given, in the order given); the reply is parsed by Beast.
#include "framework/common/http/http.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <netdb.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "framework/common/system.h"
#include "framework/common/text/text.h"
#include "framework/common/url/url.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Small text helpers.

// Optional white space around a header value, as HTTP defines it (not Unicode white space).
std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// "GET" -> "Get", as error texts name the operation.
std::string Op(std::string_view method) {
  if (method.empty()) return "Get";
  std::string out(1, method[0]);
  out += text::ToLowerASCII(method.substr(1));
  return out;
}

// The URL as error texts show it: a password in the user info is masked.
std::string Redacted(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto start = scheme + 3;
  auto end = url.find_first_of("/?#", start);
  auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(start + at);
  return out;
}

veyra::Error Failure(const Request& r, std::string_view url, std::string_view cause,
                     veyra::ErrorKind kind) {
  return veyra::Error{fmt::format("{} \"{}\": {}", Op(r.method), Redacted(url), cause), kind};
}

std::string Text(boost::beast::string_view s) { return std::string(s.data(), s.size()); }

// "%41" -> "A" in user info; anything malformed stays as written.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "user:password" (percent-encoded as in a URL) as the credentials of a Basic header.
std::string BasicCredentials(std::string_view userinfo) {
  auto colon = userinfo.find(':');
  std::string plain = PercentDecoded(userinfo.substr(0, colon)) + ":";
  if (colon != std::string_view::npos) plain += PercentDecoded(userinfo.substr(colon + 1));
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  OPENSSL_cleanse(plain.data(), plain.size());
  return "Basic " + out;
}

// ---------------------------------------------------------------------------------------------
// URLs: the split into scheme, user info, host, port and request target that a connection
// needs; redirect targets are resolved by the project's URL module.

struct UrlParts {
  std::string scheme;
  std::string userinfo;  // as written, without the '@'
  std::string host;      // lower case, without brackets
  std::string port;      // explicit or the scheme's default
  bool explicit_port = false;
  std::string target;  // path and query as written ("/" when the path is empty)
};

// Scheme, host and port of an absolute URL; nothing when it has no "scheme://".
std::optional<UrlParts> Parts(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts p;
  p.scheme = text::ToLowerASCII(url.substr(0, sep));
  auto rest = url.substr(sep + 3);
  const auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  if (authority_end != std::string_view::npos) {
    auto target = rest.substr(authority_end);
    target = target.substr(0, target.find('#'));
    p.target = std::string(target);
  }
  if (p.target.empty() || p.target.front() != '/') p.target.insert(0, "/");
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    p.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = text::ToLowerASCII(authority.substr(1, close - 1));
    if (authority.substr(close + 1).starts_with(":")) port = authority.substr(close + 2);
  } else {
    auto colon = authority.find(':');
    p.host = text::ToLowerASCII(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  p.explicit_port = !port.empty();
  p.port = !port.empty() ? std::string(port) : p.scheme == "https" ? "443" : "80";
  return p;
}

bool IsDefaultPort(const UrlParts& p) {
  return (p.scheme == "https" && p.port == "443") || (p.scheme == "http" && p.port == "80");
}

// "host", "host:port" or "[v6]:port", as Host and CONNECT name the server.
std::string Authority(const UrlParts& p, bool with_port) {
  std::string host = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
  return with_port ? host + ":" + p.port : host;
}

// The Location of a redirect resolved against the URL that produced it.
std::optional<std::string> ResolveLocation(const std::string& base, const std::string& location) {
  auto from = url::ParseURL(base);
  auto ref = url::ParseURL(TrimOWS(location));
  if (!from || !ref) return std::nullopt;
  return from->ResolveReference(*ref).String();
}

// ---------------------------------------------------------------------------------------------
// Proxy choice from the environment: HTTP_PROXY/http_proxy for http, HTTPS_PROXY/https_proxy
// for https, NO_PROXY/no_proxy exceptions; loopback targets are never proxied.

std::string EnvAny(const char* upper, const char* lower) {
  std::string v = sys::Getenv(upper);
  return v.empty() ? sys::Getenv(lower) : v;
}

// "localhost" and loopback address literals (names are not resolved for this).
bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

bool NoProxyMatches(const std::string& list, const UrlParts& target) {
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string entry = text::ToLowerASCII(TrimOWS(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string port;
    auto colon = entry.rfind(':');
    if (colon != std::string::npos && entry.find(':') == colon && entry.back() != ']') {
      port = entry.substr(colon + 1);
      entry.resize(colon);
    }
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    // An entry without a host (":443", "[]") names nothing and is ignored.
    if (entry.empty()) continue;
    if (!port.empty() && port != target.port) continue;
    if (entry.front() == '.') {
      if (target.host.ends_with(entry)) return true;  // subdomains only
      continue;
    }
    if (target.host == entry || target.host.ends_with("." + entry)) return true;
  }
  return false;
}

std::string ProxyFor(const UrlParts& target) {
  if (target.scheme != "http" && target.scheme != "https") return {};
  std::string proxy;
  if (target.scheme == "https") {
    proxy = EnvAny("HTTPS_PROXY", "https_proxy");
  } else if (sys::Getenv("REQUEST_METHOD").empty()) {
    // Under CGI the HTTP_PROXY variable can come from a request header ("httpoxy").
    proxy = EnvAny("HTTP_PROXY", "http_proxy");
  } else {
    proxy = sys::Getenv("http_proxy");
  }
  if (proxy.empty() || IsLoopback(target.host)) return {};
  if (NoProxyMatches(EnvAny("NO_PROXY", "no_proxy"), target)) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

// ---------------------------------------------------------------------------------------------
// Connections, kept per thread for keep-alive. Every wait runs the thread's I/O context in
// short slices, so that the time limit and the cancellation flag end it promptly: ending it
// closes the socket, which completes the pending operation.

struct Connection {
  explicit Connection(asio::io_context& io) : socket(io) {}
  void Close() {
    ErrorCode ignored;
    socket.close(ignored);
  }

  std::string key;  // where it leads and how it was set up
  tcp::socket socket;
  std::shared_ptr<asio::ssl::context> tls_context;
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;  // set for https
  boost::beast::flat_buffer buffer;
};

struct ThreadIo {
  asio::io_context io{1};
  std::vector<std::unique_ptr<Connection>> idle;  // destroyed before the context
};

ThreadIo& Io() {
  thread_local ThreadIo state;
  return state;
}

// Idle connections kept per thread at most; the oldest is closed first.
constexpr std::size_t kMaxIdle = 4;

enum class Interrupt { kNone, kDeadline, kCancel };

struct Limits {
  std::optional<Clock::time_point> deadline;
  const std::atomic<bool>* cancel = nullptr;
};

// Starts an operation with `start(handler)` and runs the context until it completes or is
// interrupted; an interruption calls `abort` (which closes what the operation waits on) and
// waits for the operation to finish.
template <class Start, class Abort>
Interrupt Await(const Limits& limits, ErrorCode& ec, Start&& start, Abort&& abort) {
  using namespace std::chrono_literals;
  asio::io_context& io = Io().io;
  bool done = false;
  io.restart();
  start([&done, &ec](const ErrorCode& e, auto&&...) {
    ec = e;
    done = true;
  });
  Interrupt why = Interrupt::kNone;
  while (!done) {
    // Short slices while a cancellation may come, so that it takes effect promptly.
    Clock::duration slice = limits.cancel != nullptr ? Clock::duration(10ms) : Clock::duration(1s);
    if (limits.deadline)
      slice = std::clamp(*limits.deadline - Clock::now(), Clock::duration(0), slice);
    if (io.run_one_for(slice) == 0 && io.stopped()) io.restart();
    if (done) break;
    if (limits.cancel != nullptr && limits.cancel->load()) {
      why = Interrupt::kCancel;
    } else if (limits.deadline && Clock::now() >= *limits.deadline) {
      why = Interrupt::kDeadline;
    }
    if (why != Interrupt::kNone) {
      abort();
      while (!done) {
        if (io.run_one() == 0) io.restart();
      }
    }
  }
  return why;
}

// ---------------------------------------------------------------------------------------------
// One hop: a single request and its reply.

struct Hop {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;
};

struct HopResult {
  long status = 0;
  Headers headers;
  std::string body;
  bool decompressed = false;
  std::string body_error;  // the body ended early
};

// CR, LF and NUL would end a header line early or cut it: such a name or value is refused.
bool IsUnsafeHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Spaces and control bytes have no place in a request line or a Host header.
bool IsUnsafeUrlText(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7f;
  });
}

bool IsAddress(const std::string& host) {
  ErrorCode ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// A name lookup runs on a thread of its own: the C library's resolver cannot be interrupted, so
// a lookup that outlives the time limit or a cancellation is left to finish by itself and its
// result is dropped. The error is Interrupt::kNone when the name could not be resolved.
std::expected<std::vector<tcp::endpoint>, Interrupt> Lookup(const std::string& host,
                                                            const std::string& port,
                                                            const Limits& limits) {
  struct Shared {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    std::vector<tcp::endpoint> found;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::vector<tcp::endpoint> found;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) {
      for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        tcp::endpoint endpoint;
        std::memcpy(endpoint.data(), a->ai_addr, a->ai_addrlen);
        found.push_back(endpoint);
      }
      ::freeaddrinfo(list);
    }
    std::lock_guard lock(shared->mu);
    shared->found = std::move(found);
    shared->done = true;
    shared->done_cv.notify_all();
  }).detach();

  using namespace std::chrono_literals;
  std::unique_lock lock(shared->mu);
  for (;;) {
    // Short slices while a cancellation may come, so that it takes effect promptly.
    auto until = Clock::now() + (limits.cancel != nullptr ? Clock::duration(10ms) : 1s);
    if (limits.deadline) until = std::min(until, *limits.deadline);
    if (shared->done_cv.wait_until(lock, until, [&] { return shared->done; })) break;
    if (limits.cancel != nullptr && limits.cancel->load()) return std::unexpected(Interrupt::kCancel);
    if (limits.deadline && Clock::now() >= *limits.deadline) {
      return std::unexpected(Interrupt::kDeadline);
    }
  }
  if (shared->found.empty()) return std::unexpected(Interrupt::kNone);
  return std::move(shared->found);
}

std::string TooLarge() {
  return fmt::format("reply body larger than {} MB, not read further",
                     kMaxReplyBody / (1024 * 1024));
}

const char* const kDeadlineText =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";

// What one attempt on a connection came to.
struct Attempt {
  std::optional<veyra::Result<HopResult>> outcome;  // empty: retry on a new connection
  bool reusable = false;
};

// The trust store and verification of a TLS connection: the files named by SSL_CERT_FILE and
// the hashed directory named by SSL_CERT_DIR; without either, the system's hashed directory.
// A directory is looked up by subject hash during verification: nothing is read before.
veyra::Result<std::shared_ptr<asio::ssl::context>> MakeTlsContext(bool verify) {
  // OpenSSL frees all its tables when the process exits unless its first initialisation says
  // otherwise: a noticeable part of a whole vy list spent handing memory back to a process that
  // is ending. What else is set up is its default: strings, ciphers, configuration.
  OPENSSL_init_ssl(
      OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
      nullptr);
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  if (!verify) {
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    return context;
  }
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  const std::string cert_file = sys::Getenv("SSL_CERT_FILE");
  std::string cert_dir = sys::Getenv("SSL_CERT_DIR");
  if (cert_file.empty() && cert_dir.empty()) cert_dir = "/etc/ssl/certs";
  if (!cert_file.empty() && SSL_CTX_load_verify_file(native, cert_file.c_str()) != 1) {
    return veyra::Fail(fmt::format("error setting certificate file: {}", cert_file));
  }
  if (!cert_dir.empty() && SSL_CTX_load_verify_dir(native, cert_dir.c_str()) != 1) {
    return veyra::Fail(fmt::format("error setting certificate path: {}", cert_dir));
  }
  return context;
}

// One context per trust-store setting for the whole process (a context costs several
// milliseconds to make: cipher and group tables, the trust store file). A file is known by its
// path, inode, size and time of change, so a store replaced on disk is read again.
veyra::Result<std::shared_ptr<asio::ssl::context>> TlsContext(bool verify) {
  std::string key = fmt::format("{}", verify);
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    const std::string path = sys::Getenv(name);
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
      key += fmt::format("|{}|{}|{}|{}.{}", path, st.st_ino, st.st_size, st.st_ctim.tv_sec,
                         st.st_ctim.tv_nsec);
    } else {
      key += "|" + path;
    }
  }
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<asio::ssl::context>> made;
  std::lock_guard lock(mu);
  if (auto found = made.find(key); found != made.end()) return found->second;
  auto context = MakeTlsContext(verify);
  if (context) made.emplace(std::move(key), *context);
  return context;
}

class Exchange {
 public:
  Exchange(const Request& original, const Hop& hop, const UrlParts& parts, const Options& options,
           const Limits& limits)
      : original_(original), hop_(hop), parts_(parts), options_(options), limits_(limits) {}

  veyra::Result<HopResult> Run() {
    if (IsUnsafeUrlText(parts_.host) || IsUnsafeUrlText(parts_.target) || parts_.host.empty()) {
      return Fail("URL using bad/illegal format or missing URL");
    }
    if (parts_.port.find_first_not_of("0123456789") != std::string::npos ||
        parts_.port.size() > 5 || std::stoi(parts_.port) == 0 || std::stoi(parts_.port) > 65535) {
      return Fail(fmt::format("invalid port number \"{}\"", parts_.port));
    }
    if (options_.use_env_proxy) {
      if (std::string proxy = ProxyFor(parts_); !proxy.empty()) {
        auto p = Parts(proxy);
        if (!p || p->scheme != "http") {
          return Fail(
              fmt::format("unsupported proxy scheme in \"{}\": only http:// proxies are used",
                          Redacted(proxy)));
        }
        if (!p->explicit_port) p->port = "1080";
        if (p->host.empty() || IsUnsafeUrlText(p->host)) return Fail("invalid proxy URL");
        proxy_ = std::move(*p);
      }
    }
    const std::string key =
        fmt::format("{}://{}|{}|{}|{}|{}", parts_.scheme, Authority(parts_, true),
                    proxy_ ? Authority(*proxy_, true) + proxy_->userinfo : "", options_.verify_tls,
                    sys::Getenv("SSL_CERT_FILE"), sys::Getenv("SSL_CERT_DIR"));
    for (;;) {
      if (options_.cancel != nullptr && options_.cancel->load()) return Canceled();
      std::unique_ptr<Connection> conn = options_.keep_alive ? TakeIdle(key) : nullptr;
      const bool reused = conn != nullptr;
      if (!conn) {
        conn = std::make_unique<Connection>(Io().io);
        conn->key = key;
        if (auto opened = Open(*conn); !opened) return std::unexpected(opened.error());
      }
      Attempt attempt =
          conn->tls ? Send(*conn, *conn->tls, reused) : Send(*conn, conn->socket, reused);
      if (!attempt.outcome) continue;  // a kept connection the server had closed: once more
      if (attempt.reusable && options_.keep_alive) {
        Keep(std::move(conn));
      } else {
        conn->Close();
      }
      return std::move(*attempt.outcome);
    }
  }

 private:
  std::unexpected<veyra::Error> Fail(std::string_view cause,
                                     veyra::ErrorKind kind = veyra::ErrorKind::Transport) const {
    return std::unexpected(Failure(original_, hop_.url, cause, kind));
  }
  std::unexpected<veyra::Error> Canceled() const {
    return Fail("context canceled", veyra::ErrorKind::Canceled);
  }
  std::unexpected<veyra::Error> Interrupted(Interrupt why) const {
    return why == Interrupt::kCancel ? Canceled() : Fail(kDeadlineText, veyra::ErrorKind::Timeout);
  }

  static std::unique_ptr<Connection> TakeIdle(const std::string& key) {
    auto& idle = Io().idle;
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
      if ((*it)->key == key) {
        auto conn = std::move(*it);
        idle.erase(std::next(it).base());
        return conn;
      }
    }
    return nullptr;
  }

  static void Keep(std::unique_ptr<Connection> conn) {
    auto& idle = Io().idle;
    if (idle.size() >= kMaxIdle) idle.erase(idle.begin());
    idle.push_back(std::move(conn));
  }

  // Connects to the server (or its proxy), tunnels through the proxy for https and shakes
  // hands.
  veyra::Result<> Open(Connection& conn) {
    const UrlParts& to = proxy_ ? *proxy_ : parts_;
    ErrorCode ec;
    std::vector<tcp::endpoint> endpoints;
    if (IsAddress(to.host)) {
      endpoints.emplace_back(asio::ip::make_address(to.host, ec),
                             static_cast<unsigned short>(std::stoi(to.port)));
    } else {
      auto found = Lookup(to.host, to.port, limits_);
      if (!found) {
        if (found.error() != Interrupt::kNone) return Interrupted(found.error());
        return Fail(fmt::format("Could not resolve {}: {}", proxy_ ? "proxy" : "host", to.host));
      }
      endpoints = std::move(*found);
    }

    auto why = Await(
        limits_, ec, [&](auto handler) { asio::async_connect(conn.socket, endpoints, handler); },
        [&] { conn.Close(); });
    if (why != Interrupt::kNone) return Interrupted(why);
    if (ec) {
      return Fail(
          fmt::format("Failed to connect to {} port {}: {}", to.host, to.port, ec.message()));
    }
    conn.socket.set_option(tcp::no_delay(true), ec);

    if (parts_.scheme != "https") return {};
    if (proxy_) {
      if (auto tunnel = Tunnel(conn); !tunnel) return tunnel;
    }
    auto context = TlsContext(options_.verify_tls);
    if (!context) return Fail(context.error().message);
    conn.tls_context = *context;
    conn.tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(conn.socket, *conn.tls_context);
    SSL* ssl = conn.tls->native_handle();
    const bool literal = IsAddress(parts_.host);
    // Servers are named by SNI; addresses are not names and are not sent.
    if (!literal) SSL_set_tlsext_host_name(ssl, parts_.host.c_str());
    if (options_.verify_tls) {
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
      // Names are checked against subjectAltName only: a certificate that names its server
      // only in the subject's common name is refused.
      X509_VERIFY_PARAM_set_hostflags(
          param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
      const int set = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, parts_.host.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, parts_.host.c_str(), 0);
      if (set != 1) return Fail("cannot set the host name to verify");
    }
    why = Await(
        limits_, ec,
        [&](auto handler) { conn.tls->async_handshake(asio::ssl::stream_base::client, handler); },
        [&] { conn.Close(); });
    if (why != Interrupt::kNone) return Interrupted(why);
    if (ec) {
      const long verified = SSL_get_verify_result(ssl);
      if (options_.verify_tls && verified != X509_V_OK) {
        return Fail(
            fmt::format("SSL certificate problem: {}", X509_verify_cert_error_string(verified)));
      }
      return Fail(fmt::format("TLS handshake failed: {}", ec.message()));
    }
    return {};
  }

  // CONNECT through the proxy: the tunnel the TLS connection then runs in.
  veyra::Result<> Tunnel(Connection& conn) {
    const std::string where = Authority(parts_, true);
    std::string head = fmt::format("CONNECT {} HTTP/1.1\r\nHost: {}\r\n", where, where);
    if (!proxy_->userinfo.empty()) {
      head += "Proxy-Authorization: " + BasicCredentials(proxy_->userinfo) + "\r\n";
    }
    head += "\r\n";
    ErrorCode ec;
    auto why = Await(
        limits_, ec,
        [&](auto handler) { asio::async_write(conn.socket, asio::buffer(head), handler); },
        [&] { conn.Close(); });
    if (why != Interrupt::kNone) return Interrupted(why);
    if (ec) return Fail(fmt::format("Send failure: {}", ec.message()));
    bhttp::response_parser<bhttp::empty_body> reply;
    reply.skip(true);  // a reply to CONNECT has no body
    why = Await(
        limits_, ec,
        [&](auto handler) { bhttp::async_read_header(conn.socket, conn.buffer, reply, handler); },
        [&] { conn.Close(); });
    if (why != Interrupt::kNone) return Interrupted(why);
    if (ec) return Fail(fmt::format("Proxy CONNECT aborted: {}", ec.message()));
    const unsigned status = reply.get().result_int();
    if (status < 200 || status > 299) {
      return Fail(fmt::format("CONNECT tunnel failed, response {}", status));
    }
    // What follows the reply belongs to the TLS connection with the server, which must begin
    // on an empty buffer: bytes the proxy sent after its reply would otherwise be read as the
    // server's first reply, without TLS ever seeing them.
    if (conn.buffer.size() != 0) return Fail("the proxy sent data after its CONNECT reply");
    return {};
  }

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
  Attempt Send(Connection& conn, Stream& stream, bool reused) {
    Attempt attempt;
    auto abort = [&] { conn.Close(); };
    const std::string& method = hop_.method;
    const bool sends_body =
        !hop_.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    bool has_encoding = false;
    for (const auto& header : hop_.headers)
      has_encoding |= text::EqualFoldASCII(header.first, "Accept-Encoding");
    const bool accept_gzip = !has_encoding && method != "HEAD";
    const std::string head = Head(sends_body, accept_gzip);

    ErrorCode ec;
    const std::array<asio::const_buffer, 2> request{asio::buffer(head), asio::buffer(hop_.body)};
    auto why = Await(
        limits_, ec, [&](auto handler) { asio::async_write(stream, request, handler); }, abort);
    if (why != Interrupt::kNone) return Done(Interrupted(why));
    if (ec) {
      if (reused) return attempt;
      return Done(Fail(fmt::format("Send failure: {}", ec.message())));
    }

    // Interim replies (100 Continue and the like) come before the final one.
    std::optional<bhttp::response_parser<bhttp::string_body>> parser;
    for (;;) {
      parser.emplace();
      parser->header_limit(100 * 1024);
      parser->body_limit(kMaxReplyBody);
      if (method == "HEAD") parser->skip(true);
      why = Await(
          limits_, ec,
          [&](auto handler) { bhttp::async_read_header(stream, conn.buffer, *parser, handler); },
          abort);
      if (why != Interrupt::kNone) return Done(Interrupted(why));
      if (ec == bhttp::error::body_limit) return Done(Fail(TooLarge()));
      if (ec) {
        const bool nothing = !parser->got_some();
        if (nothing && reused) return attempt;
        if (nothing &&
            (ec == bhttp::error::end_of_stream || ec == asio::ssl::error::stream_truncated)) {
          return Done(Fail("Empty reply from server"));
        }
        return Done(Fail(fmt::format("Recv failure: {}", ec.message())));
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
          limits_, ec,
          [&](auto handler) { bhttp::async_read(stream, conn.buffer, *parser, handler); }, abort);
      if (why != Interrupt::kNone) return Done(Interrupted(why));
      if (ec == asio::ssl::error::stream_truncated) {
        // The server closed without a TLS goodbye: the end of a body that runs to the close.
        parser->put_eof(ec);
      }
      if (ec == bhttp::error::body_limit) return Done(Fail(TooLarge()));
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
    attempt.reusable = result.body_error.empty() && parser->is_done() && parser->keep_alive() &&
                       conn.buffer.size() == 0;

    if (accept_gzip) {
      const std::string encoding =
          text::ToLowerASCII(TrimOWS(HeaderValue(result.headers, "Content-Encoding")));
      if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        auto decoded = Inflate(result.body, !result.body_error.empty());
        if (!decoded) return Done(Fail(decoded.error().message));
        result.body = std::move(*decoded);
        result.decompressed = true;
      }
    }
    attempt.outcome = std::move(result);
    return attempt;
  }

  static Attempt Done(veyra::Result<HopResult> outcome) {
    Attempt attempt;
    attempt.outcome = std::move(outcome);
    return attempt;
  }

  // A gzip or zlib body decoded, bounded by kMaxReplyBody. A body that was cut short decodes
  // as far as it goes; a whole body must hold a whole compressed stream.
  static veyra::Result<std::string> Inflate(const std::string& data, bool cut_short) {
    if (data.empty()) return std::string();
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return veyra::Fail("cannot start decoding the reply");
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
        return veyra::Fail(TooLarge());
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
      return veyra::Fail(fmt::format("Error while processing content unencoding: {}", why));
    }
    return out;
  }

  const Request& original_;
  const Hop& hop_;
  const UrlParts& parts_;
  const Options& options_;
  const Limits& limits_;
  std::optional<UrlParts> proxy_;
};

veyra::Result<HopResult> Perform(const Request& original, const Hop& hop, const Options& options,
                                 std::optional<Clock::time_point> deadline) {
  auto parts = Parts(hop.url);
  if (!parts) {
    return std::unexpected(Failure(original, hop.url, "unsupported protocol scheme \"\"",
                                   veyra::ErrorKind::Transport));
  }
  if (parts->scheme != "http" && parts->scheme != "https") {
    return std::unexpected(Failure(original, hop.url,
                                   fmt::format("unsupported protocol scheme \"{}\"", parts->scheme),
                                   veyra::ErrorKind::Transport));
  }
  if (deadline && *deadline <= Clock::now()) {
    return std::unexpected(Failure(original, hop.url, kDeadlineText, veyra::ErrorKind::Timeout));
  }
  const Limits limits{deadline, options.cancel};
  return Exchange(original, hop, *parts, options, limits).Run();
}

bool IsSensitive(std::string_view name) {
  return text::EqualFoldASCII(name, "Authorization") ||
         text::EqualFoldASCII(name, "Www-Authenticate") || text::EqualFoldASCII(name, "Cookie") ||
         text::EqualFoldASCII(name, "Cookie2");
}

// ---------------------------------------------------------------------------------------------
// Transport safety: plain http only on this machine, redirects that never downgrade, and
// headers and bodies that stay with their origin.

// Sensitive headers follow a redirect only to the same origin: scheme, host and port.
bool SameOrigin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool IsDottedLoopback(std::string_view host) {
  int parts = 0;
  while (true) {
    auto dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    int value = 0;
    for (char ch : part) value = value * 10 + (ch - '0');
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// The refusal of a plain http URL to another machine, when the options ask for it.
std::optional<veyra::Error> RefusePlainHttp(const Request& r, const std::string& url,
                                            const Options& options) {
  if (!options.plain_http_only_local) return std::nullopt;
  auto parts = Parts(url);
  if (!parts || parts->scheme != "http" || IsLocalHost(parts->host)) return std::nullopt;
  return Failure(r, url,
                 "refusing plain http to a host other than this machine: the service must be "
                 "reached over https",
                 veyra::ErrorKind::Transport);
}

// Why following a redirect from `from` to `to` is refused; nothing when it may be followed.
// `initial` is the origin of the first request; `sends_body` tells whether the next hop sends one.
std::optional<std::string> RedirectRefusal(const std::optional<UrlParts>& initial,
                                           const std::optional<UrlParts>& from,
                                           const std::optional<UrlParts>& to,
                                           const std::string& target, bool sends_body) {
  if (from && to && from->scheme == "https" && to->scheme == "http") {
    return fmt::format("refusing a redirect from https to plain http (\"{}\")", Redacted(target));
  }
  if (sends_body && !(initial && to && SameOrigin(*initial, *to))) {
    return fmt::format("refusing to re-send the request body to another origin (\"{}\")",
                       Redacted(target));
  }
  return std::nullopt;
}

}  // namespace

std::string HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (text::EqualFoldASCII(n, name)) return v;
  }
  return {};
}

bool IsLocalHost(std::string_view host) {
  return host == "localhost" || host == "::1" || IsDottedLoopback(host);
}

std::string ProxyFromEnvironment(std::string_view url) {
  auto parts = Parts(url);
  return parts ? ProxyFor(*parts) : std::string();
}

veyra::Result<Response> Do(const Request& request, const Options& options) {
  std::optional<Clock::time_point> deadline;
  if (options.timeout.count() > 0) deadline = Clock::now() + options.timeout;

  Hop hop{request.method.empty() ? "GET" : request.method, request.url, request.headers,
          request.body};
  for (const auto& [name, value] : request.headers) {
    if (IsUnsafeHeaderText(name) || IsUnsafeHeaderText(value)) {
      // The value is not shown: it may be a credential.
      return std::unexpected(Failure(
          request, request.url,
          IsUnsafeHeaderText(name)
              ? std::string("invalid header field name (it holds CR, LF or NUL)")
              : fmt::format("invalid header field value for \"{}\" (it holds CR, LF or NUL)", name),
          veyra::ErrorKind::Header));
    }
  }
  if (IsUnsafeUrlText(hop.method)) {
    return std::unexpected(
        Failure(request, request.url, "invalid method", veyra::ErrorKind::Header));
  }

  const auto initial = Parts(request.url);
  for (int redirects = 0;; ++redirects) {
    if (auto refused = RefusePlainHttp(request, hop.url, options)) {
      return std::unexpected(*refused);
    }
    auto result = Perform(request, hop, options, deadline);
    if (!result) return std::unexpected(result.error());

    const long status = result->status;
    const std::string location = HeaderValue(result->headers, "Location");
    const bool redirect =
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        !location.empty();
    if (!redirect) {
      Response response{status, std::move(result->headers), std::move(result->body), hop.url,
                        std::move(result->body_error)};
      if (result->decompressed) {
        // The body was decoded: its encoding and length no longer describe it.
        std::erase_if(response.headers, [](const auto& h) {
          return text::EqualFoldASCII(h.first, "Content-Encoding") ||
                 text::EqualFoldASCII(h.first, "Content-Length");
        });
      }
      return response;
    }

    auto next = ResolveLocation(hop.url, location);
    if (!next) {
      return std::unexpected(
          Failure(request, hop.url, fmt::format("failed to parse Location header \"{}\"", location),
                  veyra::ErrorKind::Transport));
    }
    if (redirects + 1 > options.max_redirects) {
      return std::unexpected(Failure(
          request, location, fmt::format("stopped after {} redirects", options.max_redirects),
          veyra::ErrorKind::Transport));
    }

    Hop following{hop.method, *next, {}, {}};
    if (status == 307 || status == 308) {
      following.body = hop.body;
    } else if (hop.method != "GET" && hop.method != "HEAD") {
      following.method = "GET";
    }
    const auto dest = Parts(*next);
    if (auto refused =
            RedirectRefusal(initial, Parts(hop.url), dest, *next, !following.body.empty())) {
      return std::unexpected(Failure(request, hop.url, *refused, veyra::ErrorKind::Transport));
    }
    const bool trusted = initial && dest && SameOrigin(*initial, *dest);
    for (const auto& h : hop.headers) {
      if (trusted || !IsSensitive(h.first)) following.headers.push_back(h);
    }
    hop = std::move(following);
  }
}

}  // namespace http
