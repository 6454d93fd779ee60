// JSON text exactly as the host and the Go-written services expect it.
//
// The host CLI and the key service are Go programs; the files and bodies we write must match
// the bytes Go's encoding/json produces: "<", ">" and "&" escaped as \u003c, \u003e, \u0026,
// U+2028/U+2029 escaped, other control characters as \u00XX (except \n, \r, \t), invalid UTF-8
// replaced by U+FFFD, floats in the shortest round-trip form (plain below 1e21, exponent form
// such as 1e+21 from there and below 1e-6). nlohmann's own dump differs on each of these
// points, so the writer is ours; parsing stays with nlohmann.
//
// Records are built as nlohmann::ordered_json (members in the order given); Go maps are
// nlohmann::json (members in ascending byte order, which std::map gives for free).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/common/error.h"

namespace gojson {

using Ordered = nlohmann::ordered_json;
using Sorted = nlohmann::json;

/// Compact form, as json.Marshal writes it.
std::string Marshal(const Ordered& value);
std::string Marshal(const Sorted& value);

/// Indented form, as json.MarshalIndent writes it: each element on its own line, starting
/// with `prefix` and one `indent` per nesting level; empty arrays and objects stay "[]"/"{}".
std::string MarshalIndent(const Ordered& value, std::string_view prefix, std::string_view indent);
std::string MarshalIndent(const Sorted& value, std::string_view prefix, std::string_view indent);

/// A JSON string literal for `text` with Go's escaping.
std::string Quote(std::string_view text);

/// A float in Go's encoding/json form (shortest round-trip; exponent form outside [1e-6, 1e21)).
std::string FormatFloat(double value);

/// The JSON reader's text for a failure without the library's "[json.exception...] " tag and
/// without its quote of the input it last read ("; last read: '...'"), which may be a token or
/// key material. Every path that decodes a reply or a file reports its reader errors through
/// this one function.
std::string ReaderError(const std::exception& error);
/// `text` without a JSON reader's quote of its input and all that follows it.
std::string WithoutInputEcho(std::string text);

/// Parses JSON text, keeping member order (duplicate keys: the last one wins). The error's text
/// never quotes the input.
veyra::Result<Ordered> Parse(std::string_view text);

/// Lenient record reading as Go's decoder does it: the member of `object` that matches the
/// field name exactly, else the last one that matches it case-insensitively; nullptr when
/// there is none or `object` is not an object. Unknown members are simply never asked for.
const Ordered* Field(const Ordered& object, std::string_view name);
const Sorted* Field(const Sorted& object, std::string_view name);

/// Reads a text field when present and a string; leaves `out` unchanged otherwise.
/// Returns an error when the member exists but has another JSON type (null is accepted
/// and leaves `out` unchanged, as Go does).
veyra::Result<> ReadString(const Ordered& object, std::string_view name, std::string& out);
veyra::Result<> ReadBool(const Ordered& object, std::string_view name, bool& out);
veyra::Result<> ReadInt(const Ordered& object, std::string_view name, long long& out);
veyra::Result<> ReadDouble(const Ordered& object, std::string_view name, double& out);

}  // namespace gojson
