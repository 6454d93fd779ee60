// Linked into the static programs only (veyra_link_static in CMakeLists.txt), whose link
// wraps the three C library functions below to these. A static C library that loads code at
// run time loads the system's own modules, built for another C library: the name service's
// (services database) and the character-set converters'. Nothing of the plugin asks for
// either: the libraries linked in merely name these functions on paths it never takes
// (c-ares for a port given by name or a reverse lookup, the C++ library for a named locale's
// digit separators), and each wrap answers as the C library does when it has no such entry.
#include <cerrno>
#include <cstddef>

struct servent;

extern "C" {

servent* __wrap_getservbyname(const char*, const char*) { return nullptr; }

int __wrap_getservbyport_r(int, const char*, servent*, char*, std::size_t, servent** result) {
  *result = nullptr;
  return ENOENT;
}

// An iconv_t that is not one: (iconv_t)-1, the conversion is not available.
void* __wrap_iconv_open(const char*, const char*) {
  errno = EINVAL;
  return reinterpret_cast<void*>(-1);
}

}  // extern "C"
