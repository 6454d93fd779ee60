/*
 * Turns JSON trees into text in the form Go's encoder writes, and reads records back with Go's
 * leniency. Marshal and MarshalIndent both run the recursive Write, which sends strings and keys
 * to AppendQuoted and floats to FormatFloat. On the way in, Parse turns the library's exceptions
 * into error results through ReaderError, while the Read functions find a member with Field, check
 * its type and report a wrong one through Mismatch. No state is kept between calls.
 */
#include "framework/common/gojson/gojson.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "framework/common/text/text.h"

namespace gojson {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
          break;
        default:
          if (b < 0x20) {
            out += "\\u00";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
          } else {
            out.push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    std::size_t size = 1;
    char32_t r = text::DecodeRune(s, i, size);
    // Size 1 marks a byte that is not valid UTF-8; a genuine U+FFFD in the input takes three bytes
    // and is copied as it is.
    if (r == text::kRuneError && size == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, size));
    }
    i += size;
  }
  out.push_back('"');
}

// Appends v to out, calling itself one level deeper for each element. With pretty set, children
// start at depth + 1 and the closing bracket returns to depth: [1] with a two-space indent becomes
// three lines, the middle one indented by two.
template <class J>
void Write(std::string& out, const J& v, std::string_view prefix, std::string_view indent,
           bool pretty, int depth) {
  auto newline = [&](int level) {
    out.push_back('\n');
    out.append(prefix);
    for (int k = 0; k < level; ++k) out.append(indent);
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    // Kept apart from the signed case so that values above INT64_MAX do not come out negative.
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      out += FormatFloat(v.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      AppendQuoted(out, v.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(depth + 1);
        Write(out, e, prefix, indent, pretty, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(depth + 1);
        AppendQuoted(out, it.key());
        out.push_back(':');
        if (pretty) out.push_back(' ');
        Write(out, it.value(), prefix, indent, pretty, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back('}');
      return;
    }
  }
}

// An exact match ends the search at once; a case-insensitive one is only remembered, since an
// exact one may follow. Looking for "name" in {"Name":1,"NAME":2} gives 2. The pointer leads into
// object and must not outlive it.
template <class J>
const J* FieldOf(const J& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const J* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (text::EqualFoldASCII(it.key(), name)) folded = &it.value();
  }
  return folded;
}

// The default covers the number types; null does not get here, as the Read functions return on it
// first.
std::string TypeName(const Ordered& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "number";
  }
}

// Reading 5 from a member "port" as a string gives "json: cannot unmarshal number 5 into Go struct
// field port of type string".
veyra::Error Mismatch(const Ordered& v, std::string_view name, std::string_view want) {
  std::string shown = TypeName(v);
  if (v.is_number()) shown = "number " + Marshal(v);
  return veyra::Error{"json: cannot unmarshal " + shown + " into Go struct field " +
                          std::string(name) + " of type " + std::string(want),
                      veyra::ErrorKind::JSON};
}

}  // namespace

std::string FormatFloat(double value) {
  if (std::isnan(value) || std::isinf(value)) return "null";
  char buf[64];
  double abs = std::fabs(value);
  // Zero is excluded, or it would be written as 0e+00. The switch at 1e21 also keeps the fixed
  // form short enough for the buffer.
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (exponent) {
    // Go writes e-7 rather than e-07.
    std::size_t n = out.size();
    // to_chars writes at least two exponent digits: in 1e-07 the 0 before the last digit is
    // erased, giving 1e-7. 1e-10 has a 1 there and does not match.
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
      out.erase(n - 2, 1);
    }
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

std::string Marshal(const Ordered& value) {
  std::string out;
  Write(out, value, "", "", false, 0);
  return out;
}

std::string Marshal(const Sorted& value) {
  std::string out;
  Write(out, value, "", "", false, 0);
  return out;
}

// The prefix is written after each line break, so the first line goes without it.
std::string MarshalIndent(const Ordered& value, std::string_view prefix, std::string_view indent) {
  std::string out;
  Write(out, value, prefix, indent, true, 0);
  return out;
}

std::string MarshalIndent(const Sorted& value, std::string_view prefix, std::string_view indent) {
  std::string out;
  Write(out, value, prefix, indent, true, 0);
  return out;
}

std::string WithoutInputEcho(std::string text) {
  // The reader writes "<reason>; last read: '<input>'", sometimes followed by what it expected;
  // the input may be a token or key material, so everything from the quote on goes.
  if (auto echo = text.find("; last read:"); echo != std::string::npos) text.erase(echo);
  return text;
}

// "[json.exception.type_error.302] type must be string" becomes "type must be string"; text that
// does not start with the tag keeps its beginning.
std::string ReaderError(const std::exception& error) {
  std::string what = error.what();
  auto close = what.find("] ");
  if (what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
    what.erase(0, close + 2);
  }
  return WithoutInputEcho(std::move(what));
}

veyra::Result<Ordered> Parse(std::string_view text) {
  try {
    return Ordered::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string what = ReaderError(e);
    // Runs after the tag and the echo are gone, and swaps the reader's wording, position included,
    // for Go's.
    if (what.find("unexpected end of input") != std::string::npos) {
      return veyra::Fail("unexpected end of JSON input", veyra::ErrorKind::JSON);
    }
    return veyra::Fail(what, veyra::ErrorKind::JSON);
  }
}

const Ordered* Field(const Ordered& object, std::string_view name) {
  return FieldOf(object, name);
}

const Sorted* Field(const Sorted& object, std::string_view name) { return FieldOf(object, name); }

// out is assigned only after the type check, so the caller's preset value survives an error as
// well as a missing or null member.
veyra::Result<> ReadString(const Ordered& object, std::string_view name, std::string& out) {
  const Ordered* v = Field(object, name);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return std::unexpected(Mismatch(*v, name, "string"));
  out = v->get<std::string>();
  return {};
}

veyra::Result<> ReadBool(const Ordered& object, std::string_view name, bool& out) {
  const Ordered* v = Field(object, name);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_boolean()) return std::unexpected(Mismatch(*v, name, "bool"));
  out = v->get<bool>();
  return {};
}

veyra::Result<> ReadInt(const Ordered& object, std::string_view name, long long& out) {
  const Ordered* v = Field(object, name);
  if (v == nullptr || v->is_null()) return {};
  if (v->is_number_integer()) {
    // is_number_integer is true for unsigned values too, which is how the parser stores integers
    // without a minus sign. 9223372036854775808 is one above INT64_MAX and would turn negative in
    // a long long, so it is refused.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) {
      return std::unexpected(Mismatch(*v, name, "int"));
    }
    out = v->get<long long>();
    return {};
  }
  // Floats end here, even whole ones such as 1.0.
  return std::unexpected(Mismatch(*v, name, "int"));
}

veyra::Result<> ReadDouble(const Ordered& object, std::string_view name, double& out) {
  const Ordered* v = Field(object, name);
  if (v == nullptr || v->is_null()) return {};
  // Integers are accepted as well: 3 reads as 3.0.
  if (!v->is_number()) return std::unexpected(Mismatch(*v, name, "float64"));
  out = v->get<double>();
  return {};
}

}  // namespace gojson
