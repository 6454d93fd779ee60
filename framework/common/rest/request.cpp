/*
 * Setters collect the parts of a request and Build assembles them: it merges the query into the
 * URL, lets buildBody pick one body form, then flattens the headers into the outgoing list. The
 * form and multipart builders also write the Content-Type that fits their bytes, into a copy of
 * the headers. A step that fails returns its error and no request comes out. Build is const, yet
 * it reads streams through shared pointers and so uses them up.
 */
#include "framework/common/rest/request.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "framework/common/gojson/gojson.h"
#include "framework/common/system/seams.h"
#include "framework/common/url/url.h"

namespace rest {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) ==
         std::string_view::npos;
}

// A JSON body that cannot be written: NaN and infinities have no JSON form.
std::optional<std::string> Unsupported(const nlohmann::ordered_json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isnan(d)) return std::string("json: unsupported value: NaN");
    if (std::isinf(d)) return fmt::format("json: unsupported value: {}Inf", d > 0 ? "+" : "-");
  }
  // Iterating an object yields its values, so nested members are checked at any depth and the
  // first bad one ends the search.
  if (v.is_structured()) {
    for (const auto& item : v) {
      if (auto bad = Unsupported(item)) return bad;
    }
  }
  return std::nullopt;
}

// Backslash and double quote escaped by a backslash, as in a Content-Disposition value.
std::string escapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

veyra::Result<std::string> ReadAll(std::istream& in) {
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return veyra::Fail("read error");
  return data;
}

}  // namespace

// One non-token byte leaves the whole name untouched, so the check runs before any letter changes.
// "x-API-key" becomes "X-Api-Key", while "my header" stays as it is.
std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

Request::Request(std::string url) : rawUrl_(std::move(url)) {}

Request& Request::Method(std::string method) {
  method_ = std::move(method);
  return *this;
}

Request& Request::Add(std::string_view name, std::string value) {
  // Add and Set both key by the canonical name, so "content-type" and "Content-Type" share one
  // entry.
  header_[CanonicalHeaderKey(name)].push_back(std::move(value));
  return *this;
}

Request& Request::Set(std::string_view name, std::string value) {
  header_[CanonicalHeaderKey(name)] = {std::move(value)};
  return *this;
}

Request& Request::Query(std::string name, std::string value) {
  queryParams_[std::move(name)].push_back(std::move(value));
  return *this;
}

Request& Request::Field(std::string name, std::string value) {
  formParams_[std::move(name)].push_back(std::move(value));
  return *this;
}

Request& Request::File(std::string fieldName, rest::File file) {
  files_[std::move(fieldName)].push_back(std::move(file));
  return *this;
}

Request& Request::Body(BodyValue value) {
  body_ = std::move(value);
  return *this;
}

veyra::Result<std::string> Request::buildURL() const {
  // Without query parameters the URL is passed on unparsed, byte for byte, so a malformed one is
  // not reported here.
  if (rawUrl_.empty() || queryParams_.empty()) return rawUrl_;
  auto parsed = url::ParseURL(rawUrl_);
  if (!parsed) return std::unexpected(parsed.error());
  Values query = parsed->Query();
  for (const auto& [name, list] : queryParams_) {
    auto& into = query[name];
    // Values already in the URL stay in front: "?a=1" with Query("a", "2") gives a the list 1, 2.
    into.insert(into.end(), list.begin(), list.end());
  }
  parsed->RawQuery = url::EncodeValues(query);
  return parsed->String();
}

veyra::Result<std::string> Request::buildFormMultipart(rest::Header& header) const {
  unsigned char random[30];
  // Runs before any stream is read, so a failure here uses up no file content.
  if (!sys::RandomBytes(random, sizeof random)) return veyra::Fail("no random boundary");
  std::string boundary;
  // Two digits per byte, zero-padded, make the boundary 60 characters long whatever the bytes are.
  for (unsigned char b : random) boundary += fmt::format("{:02x}", b);

  std::string body;
  auto open_part = [&] {
    // The line break before a later delimiter ends the previous part's content; the first
    // delimiter has nothing to end.
    body += body.empty() ? "--" : "\r\n--";
    body += boundary + "\r\n";
  };
  // Starts out holding a value, which means no failure yet; the first read error replaces it.
  veyra::Result<std::string> failure;
  for (const auto& [field, list] : files_) {
    for (const auto& file : list) {
      open_part();
      body += fmt::format("Content-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n",
                          escapeQuotes(field), escapeQuotes(file.Name));
      body += "Content-Type: " + (file.Type.empty() ? "application/octet-stream" : file.Type) +
              "\r\n\r\n";
      // A null Content sends a part with no bytes. After a failed read the remaining streams are
      // not read, and the body built so far is dropped below.
      if (file.Content && failure) {
        auto data = ReadAll(*file.Content);
        if (data) {
          body += *data;
        } else {
          failure = std::unexpected(data.error());
        }
      }
    }
  }
  // Streams that can be closed are closed once the body is done, also after a failure.
  for (const auto& [field, list] : files_) {
    for (const auto& file : list) {
      // The cast gives null for a null Content or another stream type, so in-memory streams are
      // left alone.
      if (auto* f = dynamic_cast<std::ifstream*>(file.Content.get())) f->close();
      if (auto* f = dynamic_cast<std::fstream*>(file.Content.get())) f->close();
    }
  }
  if (!failure) return failure;
  for (const auto& [name, list] : formParams_) {
    for (const auto& v : list) {
      open_part();
      body +=
          fmt::format("Content-Disposition: form-data; name=\"{}\"\r\n\r\n", escapeQuotes(name));
      body += v;
    }
  }
  body += (body.empty() ? "--" : "\r\n--") + boundary + "--\r\n";
  // Must name the same boundary as the body, so it replaces any Content-Type set earlier.
  header["Content-Type"] = {"multipart/form-data; boundary=" + boundary};
  return body;
}

std::string Request::buildFormFields(rest::Header& header) const {
  header["Content-Type"] = {"application/x-www-form-urlencoded"};
  return url::EncodeValues(formParams_);
}

veyra::Result<std::string> Request::buildCustomBody() const {
  if (const auto* text = std::get_if<std::string>(&body_)) return *text;
  if (const auto* stream = std::get_if<std::shared_ptr<std::istream>>(&body_)) {
    // A null stream counts as an empty body, not as an error.
    if (!*stream) return std::string();
    // The stream is not rewound, so a second Build would continue from where this read stopped.
    return ReadAll(**stream);
  }
  if (const auto* json = std::get_if<nlohmann::ordered_json>(&body_)) {
    // Checked before marshalling, so a NaN deep inside an array fails the build with a message
    // naming the value.
    if (auto bad = Unsupported(*json)) return veyra::Fail("Invalid JSON request: " + *bad);
    return gojson::Marshal(*json);
  }
  return std::string();
}

veyra::Result<std::string> Request::buildBody(rest::Header& header) const {
  // Files win over form fields, and both win over a custom body, which is then ignored. Form
  // fields set beside files are not lost: they become parts of the multipart body.
  if (!files_.empty()) return buildFormMultipart(header);
  if (!formParams_.empty()) return buildFormFields(header);
  return buildCustomBody();
}

veyra::Result<http::Request> Request::Build() const {
  auto url = buildURL();
  if (!url) return std::unexpected(url.error());
  // Form and multipart bodies replace the request's own Content-Type.
  rest::Header header = header_;
  auto body = buildBody(header);
  if (!body) return std::unexpected(body.error());
  http::Request out;
  out.method = method_.empty() ? "GET" : method_;
  out.url = std::move(*url);
  out.body = std::move(*body);
  // Has to follow buildBody, which may have changed Content-Type. A header with two values goes
  // out as two entries of the same name.
  for (const auto& [name, values] : header) {
    for (const auto& v : values) out.headers.emplace_back(name, v);
  }
  return out;
}

Request NewRequest(std::string url) { return Request(std::move(url)); }

Request GetRequest(std::string url) { return Request(std::move(url)).Method("GET"); }

Request PostRequest(std::string url) { return Request(std::move(url)).Method("POST"); }

}  // namespace rest
