// Name lookups of the HTTP client: one function with one implementation per resolver backend,
// the one built chosen by cmake/platform.cmake (VEYRA_RESOLVER): lookup_cares.cpp with c-ares
// (Linux), lookup_system.cpp with the system's resolver (Windows). Each is the only code of its
// build that knows how names are resolved. Included by the client's own sources only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/common/http/connection.h"

namespace http::detail {

/// Why a lookup gave no address.
struct LookupFailure {
  LookupFailure(Interrupt why = Interrupt::kNone, std::string reason = {})
      : why(why), reason(std::move(reason)) {}
  Interrupt why;       ///< the interruption that ended it, or kNone
  std::string reason;  ///< why the resolver could not ask at all; empty when the name is unknown
};

/// The addresses of `host` for the numeric `port`, from the hosts file and DNS in the order the
/// system's configuration gives, best first. Bounded by the limits: the error is the
/// interruption that ended it, or Interrupt::kNone when the name could not be resolved.
std::expected<std::vector<tcp::endpoint>, LookupFailure> Lookup(const std::string& host,
                                                                const std::string& port,
                                                                const Limits& limits);

}  // namespace http::detail
