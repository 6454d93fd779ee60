// What the system's resolver settings say about the name lookups that the HTTP client makes
// itself (lookup_cares.cpp): read as the system's C library reads them, so that a lookup asks
// where, and gives up when, any other program on the system would. Pure functions of the files'
// text. Included by the client's own sources only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http::detail {

/// How long the resolver waits for a DNS server's answer, and how often it asks each.
struct ResolverTries {
  int timeout_ms = 5000;  ///< the first wait for one server (later rounds wait longer)
  int tries = 2;          ///< rounds over the servers
};

/// The limits of resolv.conf's "options" lines ("timeout:N" seconds, 1 to 30; "attempts:N", 1 to
/// 5; a later one wins), then of the RES_OPTIONS variable's value, which overrides them; the C
/// library's defaults (5 s, 2) where neither says.
ResolverTries ResolverTriesOf(std::string_view resolv_conf, std::string_view res_options);

/// The sources for host names from the "hosts:" line of nsswitch.conf, in its order, as c-ares
/// names them ('f' the hosts file, 'b' DNS), ending where the C library would stop: after a
/// source whose action for its result is "return" ("[NOTFOUND=return]" after files, when the
/// hosts file exists: a name it does not hold is not asked of DNS), and after a module this
/// program cannot load (it counts as unavailable, "UNAVAIL"). Empty when no source is left;
/// nothing when the file has no "hosts:" line. DNS's own unavailability cannot be told apart
/// here: a "[NOTFOUND=return]" after dns ends the sources.
std::optional<std::string> HostsLookups(std::string_view nsswitch_conf, bool hosts_file_exists);

}  // namespace http::detail
