// Loaded into a program with LD_PRELOAD: a name lookup of any name ending in ".stall.test"
// never returns, which is what a DNS server that never answers looks like to the program.
// Other names are looked up as usual.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <string_view>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
  if (node != nullptr && std::string_view(node).ends_with(".stall.test")) {
    for (;;) ::pause();
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, res);
}
