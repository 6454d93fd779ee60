// The traffic dump: after every exchange that got a response the pipeline hands the request,
// the response, both bodies, the logger and a redaction list to the dump chosen by the
// client's Verbose level. Bodies are never written; the one thing a dump writes is the
// decoding error of a token reply that cannot be read.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/http/http.h"
#include "veyra-client/logger.h"

namespace vy {

/// A dump operation: request, response, request body, response body, logger, redaction list.
using Dump = std::function<void(const http::Request&, const http::Response&, std::string_view,
                                std::string_view, Logger&, std::vector<std::string>)>;

/// A redaction function: text and the texts to hide in, text out.
using Redact = std::function<std::string(std::string_view, const std::vector<std::string>&)>;

/// What replaces a redacted text.
inline constexpr std::string_view kRedactionMarker = "***Value redacted***";

void dumpNone(const http::Request&, const http::Response&, std::string_view, std::string_view,
              Logger&, std::vector<std::string>);
void dumpBodyOnly(const http::Request&, const http::Response&, std::string_view request_body,
                  std::string_view response_body, Logger& logger,
                  std::vector<std::string> redactions);
void dumpAll(const http::Request&, const http::Response&, std::string_view request_body,
             std::string_view response_body, Logger& logger, std::vector<std::string> redactions);
/// Acts only when the status is not 200, 201 or 204.
void dumpFailOnly(const http::Request&, const http::Response& response,
                  std::string_view request_body, std::string_view response_body, Logger& logger,
                  std::vector<std::string> redactions);
void dumpAllNoRedact(const http::Request&, const http::Response&, std::string_view request_body,
                     std::string_view response_body, Logger& logger,
                     std::vector<std::string> redactions);

/// The dump operations indexed by ClientConfig::Verbose.
extern const std::array<Dump, 5> dumpers;

/// Looks at a token reply: reports a decoding failure through the logger and adds the reply's
/// tokens to the redaction list of this call.
void dumpBody(std::string_view request_body, std::string_view response_body, Logger& logger,
              std::vector<std::string> redactions, const Redact& redaction);

/// Replaces every occurrence of a non-empty list entry by the marker (left to right, no
/// overlaps, the earlier entry winning where two match at one place).
std::string redact(std::string_view text, const std::vector<std::string>& redactions);
/// Returns the text unchanged.
std::string noredact(std::string_view text, const std::vector<std::string>& redactions);

}  // namespace vy
