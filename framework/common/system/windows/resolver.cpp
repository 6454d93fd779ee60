// The lookup backend "system" (cmake/platform.cmake): Windows' own resolver.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/common/system/resolver.h"
#include "framework/common/system/windows/internal.h"

namespace sys {

using windows::Wide;

void ResolveHost(const std::string& host, const std::string& port,
                 const std::function<void(const void* address, std::size_t size)>& found) {
  if (!windows::StartWinsock()) return;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: Windows does not count the loopback addresses for it, so a machine
  // without a network would not find "localhost".
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* list = nullptr;
  if (::GetAddrInfoW(Wide(host).c_str(), Wide(port).c_str(), &hints, &list) != 0) return;
  for (ADDRINFOW* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    found(a->ai_addr, a->ai_addrlen);
  }
  ::FreeAddrInfoW(list);
}

}  // namespace sys
