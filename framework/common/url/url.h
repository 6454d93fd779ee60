// URLs as the clients build them: parsing, RFC 3986 reference resolution, and the
// percent-encoding of path segments, queries and forms (the one home of those escapes). The
// rules (and the parser's error texts) follow Go's net/url, which the service's established
// clients use, so that the same input yields the same request line and the same error message.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"

namespace url {

/// Query parameters: name to list of values.
using Values = std::map<std::string, std::vector<std::string>>;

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
  /// The parameters of RawQuery, malformed pairs left out (ParseQuery).
  Values Query() const;
};

/// Parses an absolute URL or a relative reference. Failures read
/// `parse "<url>": <reason>`, as Go's url.Parse reports them.
veyra::Result<ParsedURL> ParseURL(std::string_view raw);

/// Escapes text so that it stays one path segment ("/", "?", "%", spaces and the like are
/// percent-encoded).
std::string PathEscape(std::string_view text);

/// Escapes text for a query component in form encoding (a space becomes "+").
std::string QueryEscape(std::string_view text);

/// Undoes QueryEscape ("+" becomes a space); a malformed escape is an error
/// `invalid URL escape "%zz"`.
veyra::Result<std::string> QueryUnescape(std::string_view text);

/// The parameters of an encoded query, each name's values in order. Pairs that cannot be
/// unescaped, and pairs holding ";", are left out, as Go's URL.Query leaves them.
Values ParseQuery(std::string_view query);

/// Form encoding: name=value pairs joined by "&", names in ascending byte order, each name's
/// values in order, names and values escaped as QueryEscape does (a space becomes "+").
std::string EncodeValues(const Values& values);

}  // namespace url
