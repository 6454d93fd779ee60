/*
 * Splits URLs into decoded parts, writes them back, resolves references against a base and handles
 * query strings. ParseURL cuts off the fragment, then ParseWithoutFragment takes the scheme,
 * query, authority and path in that order, since each cut decides what the next may contain.
 * Escape and Unescape do the percent-coding, with a Mode naming the part of the URL and
 * ShouldEscape as their common table. Path and Fragment are stored decoded; RawPath and
 * RawFragment are filled only when the default encoding would not reproduce the input, and String
 * uses them through EscapedPath and EscapedFragment.
 */
#include "framework/common/url/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "framework/common/text/text.h"

namespace url {
namespace {

// The part of a URL being coded. The same byte can be plain text in one part and a delimiter in
// another, so each call names its part.
enum class Mode { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Requires a character that IsHex accepts; anything else gives a meaningless number.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// True when `c` must be written as %XX in this part. Bytes that no case lists, such as a space,
// "%" and non-ASCII ones, fall through to true.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (std::isalnum(c)) return false;
  // Unescape uses this set as well, to refuse ASCII characters in a host, so removing an entry
  // makes such hosts fail to parse, not just print differently.
  if (mode == Mode::Host || mode == Mode::Zone) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // Each part escapes what would end or divide it. "/" stays in a whole path but not in a
      // segment, where "a/b" must become "a%2Fb"; "+" is escaped in a query component because it
      // stands for a space there.
      switch (mode) {
        case Mode::Path:
          return c == '?';
        case Mode::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::UserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::QueryComponent:
          return true;
        case Mode::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Iterating as unsigned char keeps the shift below from giving a negative index for bytes above
  // 0x7F.
  for (unsigned char c : s) {
    if (c == ' ' && mode == Mode::QueryComponent) {
      out += '+';
    } else if (ShouldEscape(c, mode)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Works in two passes: the first checks the whole input, so the second can decode without bounds
// or digit tests and no partial result is ever returned.
veyra::Result<std::string> Unescape(std::string_view s, Mode mode) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      // Catches an escape cut off by the end, such as "%4", as well as bad digits; substr shortens
      // the quoted piece to what is there.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return veyra::Fail("invalid URL escape " + text::Quote(s.substr(i, 3)));
      }
      // In a host, percent-encoding is only for non-ASCII bytes, "%25" aside (RFC 6874).
      if (mode == Mode::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return veyra::Fail("invalid URL escape " + text::Quote(s.substr(i, 3)));
      }
      i += 3;
      continue;
    }
    if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && ShouldEscape(c, mode)) {
      return veyra::Fail("invalid character " + text::Quote(s.substr(i, 1)) + " in host name");
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      // Skips the two digits; the loop's own increment passes the "%".
      i += 2;
    } else if (s[i] == '+' && mode == Mode::QueryComponent) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Tells whether text could stand as an already encoded part. It lets "%" through without looking
// at the digits, so callers must still run Unescape on the text.
bool ValidEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      case '%':
        break;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Takes the text from the colon on. Empty text and a bare ":" both pass, and the number's range is
// not checked.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char b) { return b >= '0' && b <= '9'; });
}

// "@" is allowed because the caller splits at the last one, so earlier ones land here. "%" is
// allowed too, and its digits are checked when the name and password are decoded.
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

veyra::Result<std::string> ParseHost(std::string_view host) {
  // A bracketed address holds colons of its own, so the port is looked for after the last "]":
  // "[::1]:80" gives ":80". The port is checked here but stays part of the returned host.
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return veyra::Fail("missing ']' in host");
    auto colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return veyra::Fail("invalid port " + text::Quote(colon_port) + " after host");
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    auto colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return veyra::Fail("invalid port " + text::Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Mode::Host);
}

veyra::Result<> SetPath(ParsedURL& url, std::string_view p) {
  auto path = Unescape(p, Mode::Path);
  if (!path) return std::unexpected(path.error());
  url.Path = *path;
  // "/a%2Fb" decodes to "/a/b", which encodes as "/a/b", so the original is kept in RawPath.
  // "/a%20b" survives the round trip and leaves RawPath empty.
  url.RawPath = Escape(*path, Mode::Path) == p ? std::string() : std::string(p);
  return {};
}

veyra::Result<> SetFragment(ParsedURL& url, std::string_view f) {
  auto frag = Unescape(f, Mode::Fragment);
  if (!frag) return std::unexpected(frag.error());
  url.Fragment = *frag;
  // The same round-trip test as in SetPath, with the fragment's rules.
  url.RawFragment = Escape(*frag, Mode::Fragment) == f ? std::string() : std::string(f);
  return {};
}

veyra::Result<ParsedURL> ParseWithoutFragment(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return veyra::Fail("net/url: invalid control character in URL");
  }
  ParsedURL url;
  if (raw == "*") {
    url.Path = "*";
    return url;
  }
  // A leading scheme ("https:") cannot contain escaped characters.
  std::string_view rest = raw;
  // Finds a scheme only when a colon ends a run of scheme characters that starts with a letter. In
  // "/a:b" the slash stops the scan, and in "1a:b" the digit does, so both go on without a scheme.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return veyra::Fail("missing protocol scheme");
      url.Scheme = std::string(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  url.Scheme = text::ToLowerASCII(url.Scheme);

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.Scheme.empty()) {
      url.Opaque = std::string(rest);  // a rootless path after a scheme is opaque
      return url;
    }
    // Reached without a scheme, by text such as "1a:b". Accepting the colon would leave a path
    // that reads as a scheme.
    auto segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return veyra::Fail("first path segment in URL cannot contain colon");
    }
  }

  if ((!url.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    // The last "@" separates user from host, so an unescaped "@" in the password stays with the
    // password.
    auto at = authority.rfind('@');
    auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return std::unexpected(host.error());
    url.Host = *host;
    if (at != std::string_view::npos) {
      auto userinfo = authority.substr(0, at);
      if (!ValidUserinfo(userinfo)) return veyra::Fail("net/url: invalid userinfo");
      // Split at the first colon and before decoding: "u:p:q" gives the password "p:q", and a
      // "%3A" in the name does not divide it.
      auto colon = userinfo.find(':');
      auto name = Unescape(userinfo.substr(0, colon), Mode::UserPassword);
      if (!name) return std::unexpected(name.error());
      url.HasUser = true;
      url.Username = *name;
      if (colon != std::string_view::npos) {
        auto password = Unescape(userinfo.substr(colon + 1), Mode::UserPassword);
        if (!password) return std::unexpected(password.error());
        url.HasPassword = true;
        url.Password = *password;
      }
    }
  } else if (!url.Scheme.empty() && rest.starts_with("/")) {
    // Remembers that "file:/x" had no "//", so that String does not add one.
    url.OmitHost = true;
  }

  if (auto set = SetPath(url, rest); !set) return std::unexpected(set.error());
  return url;
}

// Merges a reference path into a base path and removes dot segments (RFC 3986, 5.2.3/5.2.4).
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    // Drops the base's last segment: "/a/b" with "c" gives "/a/c".
    auto slash = base.rfind('/');
    full = std::string(slash == std::string_view::npos ? std::string_view()
                                                       : base.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  // `dst` carries one extra leading slash while it is built, and `first` says that the next
  // element needs no separator. For "/a/../b" it goes "/", "//a", "/", "//b", and the slash
  // removed at the end leaves "/b".
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  // `found` is cleared on the last element, which is still handled, so a path ending in "/" adds
  // an empty element and keeps its slash.
  while (found) {
    auto slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string str = dst.substr(1);
      auto index = str.rfind('/');
      dst = "/";
      // No slash left means the last element is gone. Further ".." elements end here as well, so
      // the path cannot climb above its root.
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory: "/a/." becomes "/a/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

std::string ParsedURL::EscapedPath() const {
  // RawPath counts only while it still decodes to Path. If Path was changed on its own, the stale
  // raw form is ignored and Path is encoded afresh.
  if (!RawPath.empty() && ValidEncoded(RawPath, Mode::Path)) {
    auto p = Unescape(RawPath, Mode::Path);
    if (p && *p == Path) return RawPath;
  }
  // Escape would turn the asterisk into "%2A".
  if (Path == "*") return "*";
  return Escape(Path, Mode::Path);
}

std::string ParsedURL::EscapedFragment() const {
  if (!RawFragment.empty() && ValidEncoded(RawFragment, Mode::Fragment)) {
    auto f = Unescape(RawFragment, Mode::Fragment);
    if (f && *f == Fragment) return RawFragment;
  }
  return Escape(Fragment, Mode::Fragment);
}

std::string ParsedURL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    if (!Scheme.empty() || !Host.empty() || HasUser) {
      // An authority is left out only when OmitHost is set and there is neither host nor user to
      // write.
      if (!(OmitHost && Host.empty() && !HasUser)) {
        if (!Host.empty() || !Path.empty() || HasUser) out += "//";
        if (HasUser) {
          out += Escape(Username, Mode::UserPassword);
          if (HasPassword) out += ":" + Escape(Password, Mode::UserPassword);
          out += "@";
        }
        if (!Host.empty()) out += Escape(Host, Mode::Host);
      }
    }
    std::string path = EscapedPath();
    // Without this slash a relative path would run into the host name.
    if (!path.empty() && path[0] != '/' && !Host.empty()) out += '/';
    if (out.empty()) {
      // A first segment with a colon would read as a scheme.
      auto segment = std::string_view(path).substr(0, path.find('/'));
      // "a:b" is written as "./a:b", so parsing it again gives a path.
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) out += "?" + RawQuery;
  if (!Fragment.empty()) out += "#" + EscapedFragment();
  return out;
}

ParsedURL ParsedURL::ResolveReference(const ParsedURL& ref) const {
  ParsedURL url = ref;
  if (ref.Scheme.empty()) url.Scheme = Scheme;
  // A reference with its own scheme or authority takes nothing more from the base. Passing an
  // empty second path makes ResolvePath just remove the dot segments.
  if (!ref.Scheme.empty() || !ref.Host.empty() || ref.HasUser) {
    (void)SetPath(url, ResolvePath(ref.EscapedPath(), ""));
    return url;
  }
  if (!ref.Opaque.empty()) {
    url.HasUser = url.HasPassword = false;
    url.Username.clear();
    url.Password.clear();
    url.Host.clear();
    url.Path.clear();
    return url;
  }
  // An empty reference or a bare fragment keeps the base's query: "#x" against "/p?q=1" gives
  // "/p?q=1#x". The base's fragment is kept only when the reference has none.
  if (ref.Path.empty() && !ref.ForceQuery && ref.RawQuery.empty()) {
    url.RawQuery = RawQuery;
    if (ref.Fragment.empty()) {
      url.Fragment = Fragment;
      url.RawFragment = RawFragment;
    }
  }
  url.Host = Host;
  url.HasUser = HasUser;
  url.Username = Username;
  url.HasPassword = HasPassword;
  url.Password = Password;
  // The merged path is built from escaped parts, so setting it cannot fail.
  (void)SetPath(url, ResolvePath(EscapedPath(), ref.EscapedPath()));
  return url;
}

veyra::Result<ParsedURL> ParseURL(std::string_view raw) {
  auto hash = raw.find('#');
  // Cut at the first "#"; find's npos makes substr take the whole text when there is none.
  std::string_view without = raw.substr(0, hash);
  auto url = ParseWithoutFragment(without);
  if (!url) {
    return veyra::Fail(fmt::format("parse {}: {}", text::Quote(without), url.error().message));
  }
  // A trailing "#" with nothing after it leaves Fragment empty, so String does not write it back.
  if (hash == std::string_view::npos || hash + 1 == raw.size()) return url;
  if (auto set = SetFragment(*url, raw.substr(hash + 1)); !set) {
    return veyra::Fail(fmt::format("parse {}: {}", text::Quote(raw), set.error().message));
  }
  return url;
}

Values ParsedURL::Query() const { return ParseQuery(RawQuery); }

std::string PathEscape(std::string_view text) { return Escape(text, Mode::PathSegment); }

std::string QueryEscape(std::string_view text) { return Escape(text, Mode::QueryComponent); }

veyra::Result<std::string> QueryUnescape(std::string_view text) {
  return Unescape(text, Mode::QueryComponent);
}

// Never reports an error: a pair that fails to decode is skipped and the rest is kept. "a=1&b&a=2"
// gives `a` the values "1" and "2" and `b` one empty value.
Values ParseQuery(std::string_view query) {
  Values values;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // ";" separates nothing: a pair that holds one is dropped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Only the first "=" divides, so "a=b=c" has the value "b=c". Decoding comes after the splits,
    // so an escaped "&" or "=" stays data.
    auto eq = pair.find('=');
    auto name = QueryUnescape(pair.substr(0, eq));
    auto value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) continue;
    values[*name].push_back(std::move(*value));
  }
  return values;
}

std::string EncodeValues(const Values& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    std::string key = QueryEscape(name);
    // Repeats the name for each value, in list order; a name with an empty list writes nothing.
    for (const auto& value : list) {
      if (!out.empty()) out += '&';
      out += key + "=" + QueryEscape(value);
    }
  }
  return out;
}

}  // namespace url
