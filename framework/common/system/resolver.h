// The system's resolver, for the lookup backend "system" (VEYRA_RESOLVER in
// cmake/platform.cmake: the Windows build, for which Debian has no c-ares). Defined only where
// that backend is built; http/lookup_system.cpp alone includes this header. The backend "cares"
// keeps the C library's name service out of the plugin.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sys {

/// The IPv4 and IPv6 addresses of `host` for a stream connection to numeric `port` from the
/// system's resolver, each given to `found` as the system's socket address (bytes and length),
/// in the resolver's order. Nothing is given when the name cannot be resolved. Blocks until the
/// resolver answers.
void ResolveHost(const std::string& host, const std::string& port,
                 const std::function<void(const void* address, std::size_t size)>& found);

}  // namespace sys
