// One hop of the HTTP client: a single request on a connection (kept from an earlier request,
// or opened for it) and its whole reply, decoded. Redirects are Do's business (http.cpp).
#pragma once

#include <optional>
#include <string>

#include "framework/common/http/http.h"
#include "framework/common/http/target.h"

namespace http::detail {

/// A single request as it goes out.
struct Hop {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;
};

/// Its reply.
struct HopResult {
  long status = 0;
  Headers headers;
  std::string body;
  bool decompressed = false;
  std::string body_error;  ///< the body ended early
};

/// Sends `hop` and reads its reply. Failures are told for `method` (the first request's) and
/// the hop's URL.
veyra::Result<HopResult> Perform(std::string_view method, const Hop& hop, const Options& options,
                                 std::optional<Clock::time_point> deadline);

}  // namespace http::detail
