/*
 * Decides, per dump level, which exchanges reach dumpBody and with which redaction function. The
 * client picks one function from the dumpers table, and all but dumpNone forward the bodies,
 * logger and redaction list. dumpBody logs only the decoding error of a reply that mentions
 * access_token.
 */
#include "veyra-client/dump.h"

#include "framework/common/gojson/gojson.h"
#include "veyra-client/auth_token.h"
#include "veyra-client/json_fields.h"

namespace vy {

void dumpNone(const http::Request&, const http::Response&, std::string_view, std::string_view,
              Logger&, std::vector<std::string>) {}

void dumpBodyOnly(const http::Request&, const http::Response&, std::string_view request_body,
                  std::string_view response_body, Logger& logger,
                  std::vector<std::string> redactions) {
  dumpBody(request_body, response_body, logger, std::move(redactions), redact);
}

void dumpAll(const http::Request&, const http::Response&, std::string_view request_body,
             std::string_view response_body, Logger& logger, std::vector<std::string> redactions) {
  dumpBody(request_body, response_body, logger, std::move(redactions), redact);
}

// A 404 goes on to dumpBody, while 200, 201 and 204 return without a trace.
void dumpFailOnly(const http::Request&, const http::Response& response,
                  std::string_view request_body, std::string_view response_body, Logger& logger,
                  std::vector<std::string> redactions) {
  if (response.status == 200 || response.status == 201 || response.status == 204) return;
  dumpBody(request_body, response_body, logger, std::move(redactions), redact);
}

void dumpAllNoRedact(const http::Request&, const http::Response&, std::string_view request_body,
                     std::string_view response_body, Logger& logger,
                     std::vector<std::string> redactions) {
  dumpBody(request_body, response_body, logger, std::move(redactions), noredact);
}

// The position is the dump level, so reordering entries changes what a configured number means:
// level 3 is dumpFailOnly.
const std::array<Dump, 5> dumpers = {dumpNone, dumpBodyOnly, dumpAll, dumpFailOnly,
                                     dumpAllNoRedact};

void dumpBody(std::string_view /*request_body*/, std::string_view response_body, Logger& logger,
              std::vector<std::string> redactions, const Redact& /*redaction*/) {
  // A plain text search spares other replies the JSON parse; it matches the words anywhere, not
  // just as a field name.
  if (response_body.find("access_token") == std::string_view::npos) return;
  AuthToken token;
  auto parsed = gojson::Parse(response_body);
  // A parse failure is carried into the same result as a decoding failure, so one check logs
  // either. The token then stays empty.
  veyra::Result<> decoded =
      parsed ? FromJSON(*parsed, token) : veyra::Result<>(std::unexpected(parsed.error()));
  if (!decoded) logger.Info({decoded.error().message});
  // The reply's tokens would be hidden too if this dump ever wrote a body.
  redactions.push_back(token.AccessToken);
  redactions.push_back(token.RefreshToken);
}

std::string redact(std::string_view text, const std::vector<std::string>& redactions) {
  std::vector<std::string_view> entries;
  for (const auto& entry : redactions) {
    // An empty entry would match at every position without advancing, and the loop below would
    // never end.
    if (!entry.empty()) entries.push_back(entry);
  }
  if (entries.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (std::string_view entry : entries) {
      // Entries are tried in list order and the first match wins. With the entry "ab", "xaby"
      // becomes x, the marker, y. Scanning resumes after the match, so the inserted marker is
      // never searched itself.
      if (text.substr(i, entry.size()) == entry) {
        out += kRedactionMarker;
        i += entry.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// Takes the unused list so that it can be passed wherever redact can.
std::string noredact(std::string_view text, const std::vector<std::string>&) {
  return std::string(text);
}

}  // namespace vy
