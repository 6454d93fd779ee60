// A small request builder for the platform's JSON services (the token services). A Request
// collects a method, a URL, headers, query parameters, form fields, files and a body; Build
// turns it into the one HTTP client's request. Header names are kept in canonical form.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/http/http.h"
#include "framework/common/url/url.h"

namespace rest {

/// Header set: canonical name to its values, in the order added.
using Header = std::map<std::string, std::vector<std::string>>;
/// Query parameters or form fields: name to its values, in the order added.
using Values = url::Values;

/// "content-type" becomes "Content-Type": first letter and every letter after a hyphen upper
/// case, the others lower case. Names holding a space or other non-token bytes stay as given.
std::string CanonicalHeaderKey(std::string_view name);

/// A file sent in a multipart body.
struct File {
  std::string Name;  ///< the file name sent
  std::shared_ptr<std::istream>
      Content;       ///< read whole; an fstream is closed once the body is done
  std::string Type;  ///< media type; empty means "application/octet-stream"
};

/// A custom body: none, bytes or text sent as they are, a stream read whole, or a JSON value.
using BodyValue = std::variant<std::monostate, std::string, std::shared_ptr<std::istream>,
                               nlohmann::ordered_json>;

/// One request under construction. The builder operations change it and return it for chaining.
class Request {
 public:
  /// A request for `url` with no method (GET when sent) and nothing else set.
  explicit Request(std::string url = {});

  /// Sets the method.
  Request& Method(std::string method);
  /// Appends a value to the header of that (canonical) name.
  Request& Add(std::string_view name, std::string value);
  /// Replaces all values of that header by the one value.
  Request& Set(std::string_view name, std::string value);
  /// Appends a value to a query parameter.
  Request& Query(std::string name, std::string value);
  /// Appends a value to a form field.
  Request& Field(std::string name, std::string value);
  /// Appends a file under the field name (the body becomes multipart).
  Request& File(std::string fieldName, rest::File file);
  /// Sets the custom body.
  Request& Body(BodyValue value);

  /// The HTTP request: URL with the query merged in, body (multipart, form or custom) and the
  /// request's own headers. Consumes file streams.
  veyra::Result<http::Request> Build() const;

  /// The request's own headers (canonical names).
  const rest::Header& header() const { return header_; }

 private:
  veyra::Result<std::string> buildURL() const;
  veyra::Result<std::string> buildBody(rest::Header& header) const;
  veyra::Result<std::string> buildFormMultipart(rest::Header& header) const;
  std::string buildFormFields(rest::Header& header) const;
  veyra::Result<std::string> buildCustomBody() const;

  std::string method_;
  std::string rawUrl_;
  rest::Header header_;
  Values queryParams_;
  Values formParams_;
  std::map<std::string, std::vector<rest::File>> files_;
  BodyValue body_;
};

/// NewRequest(url): a request with that URL and no method.
Request NewRequest(std::string url);
/// GetRequest(url): NewRequest with method "GET".
Request GetRequest(std::string url);
/// PostRequest(url): NewRequest with method "POST".
Request PostRequest(std::string url);

}  // namespace rest
