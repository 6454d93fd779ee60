// The one HTTP client, over libcurl loaded at first use.
//
// libcurl and its 30-odd dependent libraries cost 15-20 ms at every process start, also for
// the metadata query and commands that never send a request, so nothing links it: the first
// Do() opens libcurl.so.4 with dlopen and looks up the few functions it needs. Redirects are
// followed here rather than by libcurl, because libcurl keeps a custom method on every hop
// while the services expect the usual rules (301/302/303 turn into GET without body, 307/308
// keep method and body) and secrets must stay with their origin: no redirect from https to
// http, sensitive headers only to the same scheme, host and port, and a body never re-sent to
// another origin.
#define CURL_DISABLE_TYPECHECK 1
#include "framework/common/http/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "framework/common/system.h"

namespace http {
namespace {

// ---------------------------------------------------------------------------------------------
// libcurl, loaded on first use.

struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_strerror) multi_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_free) free = nullptr;
  std::string load_error;  // empty when loaded
};

template <class F>
bool Resolve(void* lib, const char* name, F& out, std::string& error) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  if (out == nullptr && error.empty()) error = fmt::format("libcurl lacks {}", name);
  return out != nullptr;
}

const Curl& LoadCurl() {
  static Curl curl;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      curl.load_error = fmt::format("cannot load libcurl.so.4: {}", why ? why : "unknown error");
      return;
    }
    std::string& e = curl.load_error;
    Resolve(lib, "curl_global_init", curl.global_init, e);
    Resolve(lib, "curl_easy_init", curl.easy_init, e);
    Resolve(lib, "curl_easy_setopt", curl.easy_setopt, e);
    Resolve(lib, "curl_easy_getinfo", curl.easy_getinfo, e);
    Resolve(lib, "curl_easy_cleanup", curl.easy_cleanup, e);
    Resolve(lib, "curl_easy_strerror", curl.easy_strerror, e);
    Resolve(lib, "curl_multi_init", curl.multi_init, e);
    Resolve(lib, "curl_multi_add_handle", curl.multi_add_handle, e);
    Resolve(lib, "curl_multi_remove_handle", curl.multi_remove_handle, e);
    Resolve(lib, "curl_multi_perform", curl.multi_perform, e);
    Resolve(lib, "curl_multi_poll", curl.multi_poll, e);
    Resolve(lib, "curl_multi_info_read", curl.multi_info_read, e);
    Resolve(lib, "curl_multi_cleanup", curl.multi_cleanup, e);
    Resolve(lib, "curl_multi_strerror", curl.multi_strerror, e);
    Resolve(lib, "curl_slist_append", curl.slist_append, e);
    Resolve(lib, "curl_slist_free_all", curl.slist_free_all, e);
    Resolve(lib, "curl_url", curl.url, e);
    Resolve(lib, "curl_url_set", curl.url_set, e);
    Resolve(lib, "curl_url_get", curl.url_get, e);
    Resolve(lib, "curl_url_cleanup", curl.url_cleanup, e);
    Resolve(lib, "curl_free", curl.free, e);
    if (!e.empty()) return;
    // Once per process and before any other thread uses libcurl: call_once gives both.
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) e = "libcurl initialisation failed";
  });
  return curl;
}

// ---------------------------------------------------------------------------------------------
// Small text helpers.

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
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
  out += Lower(method.substr(1));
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

// ---------------------------------------------------------------------------------------------
// URLs, through libcurl's URL parser.

struct UrlParts {
  std::string scheme;
  std::string host;  // lower case, without brackets
  std::string port;  // explicit or the scheme's default
};

class CurlUrl {
 public:
  explicit CurlUrl(const Curl& c) : c_(c), h_(c.url()) {}
  ~CurlUrl() {
    if (h_ != nullptr) c_.url_cleanup(h_);
  }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  bool Set(CURLUPart part, const std::string& value, unsigned flags = 0) {
    return h_ != nullptr && c_.url_set(h_, part, value.c_str(), flags) == CURLUE_OK;
  }
  std::optional<std::string> Get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (h_ == nullptr || c_.url_get(h_, part, &out, flags) != CURLUE_OK || out == nullptr) {
      return std::nullopt;
    }
    std::string s(out);
    c_.free(out);
    return s;
  }

 private:
  const Curl& c_;
  CURLU* h_;
};

// Scheme, host and port of an absolute URL; nothing when it has no "scheme://".
std::optional<UrlParts> Parts(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts p;
  p.scheme = Lower(url.substr(0, sep));
  auto authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = Lower(authority.substr(1, close - 1));
    if (authority.substr(close + 1).starts_with(":")) port = authority.substr(close + 2);
  } else {
    auto colon = authority.find(':');
    p.host = Lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  p.port = !port.empty() ? std::string(port) : p.scheme == "https" ? "443" : "80";
  return p;
}

// The Location of a redirect resolved against the URL that produced it.
std::optional<std::string> Resolve(const Curl& c, const std::string& base,
                                   const std::string& location) {
  CurlUrl u(c);
  if (!u.Set(CURLUPART_URL, base, CURLU_NON_SUPPORT_SCHEME)) return std::nullopt;
  if (!u.Set(CURLUPART_URL, location, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE)) {
    return std::nullopt;
  }
  return u.Get(CURLUPART_URL);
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
    std::string entry = Lower(Trim(rest.substr(0, comma)));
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
// One hop: a single request and its reply.

struct Transfer {
  Headers headers;
  std::string body;
  bool too_large = false;  // the body passed kMaxReplyBody and the transfer was aborted
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // interim replies (100 Continue, proxy CONNECT) start over
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                            std::string(Trim(line.substr(colon + 1))));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // libcurl hands over decoded bytes in small pieces: stopping here bounds the memory of a
  // reply that inflates without end. Returning less than given aborts the transfer.
  if (size * count > kMaxReplyBody - t->body.size()) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, size * count);
  return size * count;
}

// A connection pool per thread, so that keep-alive works across calls without sharing
// handles between threads.
struct Multi {
  const Curl* curl = nullptr;
  CURLM* handle = nullptr;
  ~Multi() {
    if (handle != nullptr) curl->multi_cleanup(handle);
  }
};

CURLM* ThreadMulti(const Curl& c) {
  thread_local Multi multi;
  if (multi.handle == nullptr) {
    multi.curl = &c;
    multi.handle = c.multi_init();
  }
  return multi.handle;
}

struct SList {
  const Curl& c;
  curl_slist* list = nullptr;
  ~SList() {
    if (list != nullptr) c.slist_free_all(list);
  }
  void Add(const std::string& line) { list = c.slist_append(list, line.c_str()); }
};

struct Easy {
  const Curl& c;
  CURL* h;
  ~Easy() {
    if (h != nullptr) c.easy_cleanup(h);
  }
};

struct Hop {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;
};

struct HopResult {
  long status = 0;
  Transfer transfer;
  bool decompressed = false;
  std::string body_error;  // the body ended early
};

// CR, LF and NUL would end a header line early or cut it: such a name or value is refused.
bool IsUnsafeHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

using Clock = std::chrono::steady_clock;

veyra::Result<HopResult> Perform(const Curl& c, const Request& original, const Hop& hop,
                                 const Options& options,
                                 std::optional<Clock::time_point> deadline) {
  auto fail = [&](std::string_view cause, veyra::ErrorKind kind = veyra::ErrorKind::Transport) {
    return std::unexpected(Failure(original, hop.url, cause, kind));
  };
  auto parts = Parts(hop.url);
  if (!parts) return fail("unsupported protocol scheme \"\"");
  if (parts->scheme != "http" && parts->scheme != "https") {
    return fail(fmt::format("unsupported protocol scheme \"{}\"", parts->scheme));
  }

  Easy easy{c, c.easy_init()};
  if (easy.h == nullptr) return fail("cannot create a libcurl handle");
  CURL* h = easy.h;
  HopResult result;
  char errbuf[CURL_ERROR_SIZE] = {0};
  SList headers{c};

  auto set = [&](CURLoption o, auto v) { c.easy_setopt(h, o, v); };
  set(CURLOPT_URL, hop.url.c_str());
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, &result.transfer);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, &result.transfer);

  // Method and body. Methods with a body go through POSTFIELDS (which would make it a POST)
  // and then name their own method.
  const std::string method = hop.method.empty() ? "GET" : hop.method;
  const bool sends_body =
      !hop.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    set(CURLOPT_POSTFIELDS, hop.body.data());
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (method != "GET") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Headers as given; libcurl's own defaults (Accept, a form Content-Type, Expect) are
  // switched off so that the request goes out as the caller built it.
  bool has_accept = false, has_content_type = false, has_encoding = false;
  for (const auto& [name, value] : hop.headers) {
    has_accept |= EqualFold(name, "Accept");
    has_content_type |= EqualFold(name, "Content-Type");
    has_encoding |= EqualFold(name, "Accept-Encoding");
    headers.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_accept) headers.Add("Accept:");
  if (!has_content_type) headers.Add("Content-Type:");
  headers.Add("Expect:");
  set(CURLOPT_HTTPHEADER, headers.list);
  if (!has_encoding && method != "HEAD") {
    set(CURLOPT_ACCEPT_ENCODING, "gzip");  // decoded transparently
    result.decompressed = true;
  }

  if (!options.keep_alive) {
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
  }

  const std::string proxy = options.use_env_proxy ? ProxyFor(*parts) : std::string();
  set(CURLOPT_PROXY, proxy.c_str());  // "" also stops libcurl reading the environment itself
  if (proxy.empty()) set(CURLOPT_NOPROXY, "*");

  // Trust store: the hashed directory by default; loading the bundle file costs tens of
  // milliseconds per process, so libcurl's built-in CAINFO is cleared.
  const std::string cert_file = sys::Getenv("SSL_CERT_FILE");
  const std::string cert_dir = sys::Getenv("SSL_CERT_DIR");
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  if (options.verify_tls) {
    std::string capath = cert_dir;
    if (cert_file.empty() && cert_dir.empty()) capath = "/etc/ssl/certs";
    if (!cert_file.empty()) {
      set(CURLOPT_CAINFO, cert_file.c_str());
      set(CURLOPT_PROXY_CAINFO, cert_file.c_str());
    }
    set(CURLOPT_CAPATH, capath.empty() ? static_cast<const char*>(nullptr) : capath.c_str());
    set(CURLOPT_PROXY_CAPATH, capath.empty() ? static_cast<const char*>(nullptr) : capath.c_str());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
  } else {
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_VERIFYPEER, 0L);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
  }

  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) {
      return fail("context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                  veyra::ErrorKind::Timeout);
    }
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }

  CURLM* multi = ThreadMulti(c);
  if (multi == nullptr) return fail("cannot create a libcurl handle");
  if (options.cancel != nullptr && options.cancel->load())
    return fail("context canceled", veyra::ErrorKind::Canceled);
  if (c.multi_add_handle(multi, h) != CURLM_OK) return fail("cannot start the transfer");

  CURLcode code = CURLE_OK;
  bool canceled = false;
  for (;;) {
    int running = 0;
    CURLMcode mc = c.multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      c.multi_remove_handle(multi, h);
      return fail(c.multi_strerror(mc));
    }
    if (running == 0) break;
    if (options.cancel != nullptr && options.cancel->load()) {
      canceled = true;
      break;
    }
    // Short waits while a cancellation may come, so that it takes effect promptly.
    c.multi_poll(multi, nullptr, 0, options.cancel != nullptr ? 10 : 1000, nullptr);
  }
  if (!canceled) {
    int left = 0;
    while (CURLMsg* msg = c.multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) code = msg->data.result;
    }
  }
  c.multi_remove_handle(multi, h);
  if (canceled) return fail("context canceled", veyra::ErrorKind::Canceled);
  if (result.transfer.too_large) {
    return fail(fmt::format("reply body larger than {} MB, not read further",
                            kMaxReplyBody / (1024 * 1024)));
  }

  // A status arrived and then the body broke off: that is a reply whose body could not be
  // read, which the callers handle as such, not a failed exchange.
  if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR) {
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.status > 0) {
      result.body_error =
          code == CURLE_PARTIAL_FILE
              ? std::string("unexpected EOF")
              : std::string(errbuf[0] != '\0' ? std::string_view(errbuf) : c.easy_strerror(code));
      return result;
    }
  }

  if (code == CURLE_OPERATION_TIMEDOUT) {
    return fail("context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                veyra::ErrorKind::Timeout);
  }
  if (code != CURLE_OK) {
    return fail(errbuf[0] != '\0' ? std::string_view(errbuf) : c.easy_strerror(code));
  }
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

bool IsSensitive(std::string_view name) {
  return EqualFold(name, "Authorization") || EqualFold(name, "Www-Authenticate") ||
         EqualFold(name, "Cookie") || EqualFold(name, "Cookie2");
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
    if (EqualFold(n, name)) return v;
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
  const Curl& c = LoadCurl();
  if (!c.load_error.empty())
    return std::unexpected(
        Failure(request, request.url, c.load_error, veyra::ErrorKind::Transport));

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

  const auto initial = Parts(request.url);
  for (int redirects = 0;; ++redirects) {
    if (auto refused = RefusePlainHttp(request, hop.url, options)) {
      return std::unexpected(*refused);
    }
    auto result = Perform(c, request, hop, options, deadline);
    if (!result) return std::unexpected(result.error());

    const long status = result->status;
    const std::string location = HeaderValue(result->transfer.headers, "Location");
    const bool redirect =
        (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        !location.empty();
    if (!redirect) {
      Response response{status, std::move(result->transfer.headers),
                        std::move(result->transfer.body), hop.url, std::move(result->body_error)};
      if (result->decompressed &&
          EqualFold(HeaderValue(response.headers, "Content-Encoding"), "gzip")) {
        // The body was decoded: its encoding and length no longer describe it.
        std::erase_if(response.headers, [](const auto& h) {
          return EqualFold(h.first, "Content-Encoding") || EqualFold(h.first, "Content-Length");
        });
      }
      return response;
    }

    auto next = Resolve(c, hop.url, location);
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
