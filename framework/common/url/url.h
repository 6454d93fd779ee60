// URLs as the clients build them: parsing, RFC 3986 reference resolution,
// path-segment escaping and form encoding. The rules (and the parser's error texts) follow
// Go's net/url, which the service's established clients use, so that the same input yields
// the same request line and the same error message.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"

namespace url {

/// A parsed URL. Path and Fragment are held decoded; RawPath/RawFragment keep the original
/// encoding when it differs from the default one.
struct ParsedURL {
  std::string Scheme;
  std::string Opaque;
  bool HasUser = false;
  std::string Username;
  bool HasPassword = false;
  std::string Password;
  std::string Host;
  std::string Path;
  std::string RawPath;
  bool OmitHost = false;
  bool ForceQuery = false;
  std::string RawQuery;
  std::string Fragment;
  std::string RawFragment;

  /// The path in its escaped form.
  std::string EscapedPath() const;
  /// The fragment in its escaped form.
  std::string EscapedFragment() const;
  /// The URL written back out.
  std::string String() const;
  /// Resolves `ref` against this URL as the base (RFC 3986, section 5.2).
  ParsedURL ResolveReference(const ParsedURL& ref) const;
};

/// Parses an absolute URL or a relative reference. Failures read
/// `parse "<url>": <reason>`, as Go's url.Parse reports them.
veyra::Result<ParsedURL> ParseURL(std::string_view raw);

/// Escapes text so that it stays one path segment ("/", "?", "%", spaces and the like are
/// percent-encoded).
std::string PathEscape(std::string_view text);

/// Escapes text for a query component in form encoding (a space becomes "+").
std::string QueryEscape(std::string_view text);

/// Query parameters: name to list of values.
using Values = std::map<std::string, std::vector<std::string>>;

/// Form encoding: name=value pairs joined by "&", names in ascending byte order.
std::string EncodeValues(const Values& values);

/// Text quoted as Go's strconv.Quote does it (used in the parser's messages).
std::string GoQuote(std::string_view text);

}  // namespace url
