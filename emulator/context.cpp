/*
 * Parses numeric options, mirrors the state to disk and puts shared checks in front of the key
 * service handlers. Service returns a closure that runs per request: a requested fault comes
 * first, then the bearer token, then the instance header. A check that fails writes the reply and
 * returns, so the handler runs last and gets a Caller built from the accepted values.
 */
#include "emulator/context.h"

#include <charconv>
#include <iostream>

#include "emulator/crypto.h"
#include "emulator/errors.h"
#include "emulator/tokens.h"
#include "framework/common/text/text.h"

namespace emulator {

bool WholeNumber(std::string_view text, int min, int max, int& out) {
  int value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit, so "80a" yields 80 but is refused
  // because `end` falls short. A number too big for int sets `err`.
  if (text.empty() || err != std::errc() || end != text.data() + text.size() || value < min ||
      value > max) {
    return false;
  }
  out = value;
  return true;
}

void Context::Persist() {
  if (!file_) return;
  auto saved = file_->Save(state_);
  // The change itself stands; only its copy on disk is behind. Say so where the operator looks.
  if (!saved)
    std::cerr << "veyra-emulator: cannot save the state: " << saved.error().message << "\n";
}

httplib::Server::Handler Context::Service(ServiceHandler handler) {
  // The closure keeps `this`, so the Context must outlive the server that holds the handler.
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    if (Misbehave(req, res)) return;
    std::string authorization = req.get_header_value("Authorization");
    constexpr std::string_view kScheme = "bearer ";
    bool bearer =
        authorization.size() > kScheme.size() && text::HasPrefixFoldASCII(authorization, kScheme);
    if (!bearer) {
      ServiceError(res, 401, "The request has no bearer token");
      return;
    }
    auto iam_id = VerifyAccessToken(*this, std::string_view(authorization).substr(kScheme.size()));
    if (!iam_id) {
      ServiceError(res, 401, iam_id.error().message);
      return;
    }
    std::string instance = req.get_header_value("ondrela-instance");
    if (instance.empty()) {
      ServiceError(res, 400, "The ondrela-instance header is missing");
      return;
    }
    if (!IsUuid(instance)) {
      ServiceError(res, 400, "The ondrela-instance header must name a UUID");
      return;
    }
    // Lower case makes two spellings of one UUID name the same instance.
    handler(req, res, Caller{*iam_id, text::ToLowerASCII(instance)});
  };
}

}  // namespace emulator
