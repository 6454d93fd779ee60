// Name lookups: what the system's resolver settings say (read as the C library reads them), and a
// resolver that cannot start, which says why.
#include <ares.h>

#include <atomic>
#include <cstdlib>

#include "framework/common/http/resolver_conf.h"
#include "tests/framework/common/http/http_fixture.h"

namespace {

using http::detail::HostsLookups;
using http::detail::ResolverTriesOf;
using httptest::HttpTest;

TEST(ResolverConf, TheLimitsOfResolvConfAndResOptions) {
  struct Case {
    const char* resolv_conf;
    const char* res_options;
    int timeout_ms, tries;
  } cases[] = {
      {"nameserver 10.0.0.1\n", "", 5000, 2},  // the C library's defaults
      {"nameserver 10.0.0.1\noptions timeout:1 attempts:3\n", "", 1000, 3},
      {"options\ttimeout:2\noptions rotate attempts:4 ndots:2\r\n", "", 2000, 4},
      {"options timeout:1\noptions timeout:3\n", "", 3000, 2},   // a later one wins
      {"options timeout:99 attempts:9\n", "", 30000, 5},         // at most 30 s and 5
      {"options timeout:0 attempts:0\n", "", 1000, 1},           // at least 1 s and 1
      {"options timeout:1 attempts:1\n", "timeout:4", 4000, 1},  // the variable overrides
      {"optionstimeout:1\n# options timeout:2\n; options attempts:5\n", "", 5000, 2},
      {"", "attempts:3 timeout:7", 7000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.resolv_conf) + " | " + c.res_options);
    const auto tries = ResolverTriesOf(c.resolv_conf, c.res_options);
    EXPECT_EQ(tries.timeout_ms, c.timeout_ms);
    EXPECT_EQ(tries.tries, c.tries);
  }
}

TEST(ResolverConf, TheSourcesOfNsswitchConfAndWhereTheyStop) {
  struct Case {
    const char* nsswitch;
    bool hosts_file;
    std::optional<std::string> lookups;
  } cases[] = {
      {"passwd: files\nhosts: files dns\n", true, "fb"},
      {"hosts: dns files\n", true, "bf"},
      {"hosts:files\n", true, "f"},
      {"passwd: files\n", true, std::nullopt},
      {"", true, std::nullopt},
      // A name the hosts file does not hold is not asked of DNS; without the file, it is.
      {"hosts: files [NOTFOUND=return] dns\n", true, "f"},
      {"hosts: files [NOTFOUND=return] dns\n", false, "fb"},
      {"hosts: files [ notfound=Return ] dns\n", true, "f"},
      {"hosts: files [!SUCCESS=return] dns\n", true, "f"},
      {"hosts: files [!NOTFOUND=return] dns\n", true, "fb"},
      {"hosts: files [UNAVAIL=return] dns\n", false, "f"},
      {"hosts: files[NOTFOUND=return]dns\n", true, "f"},
      // Modules this program cannot load are unavailable: only an action for that stops there.
      {"hosts: files mdns4_minimal [NOTFOUND=return] dns\n", true, "fb"},
      {"hosts: files myhostname resolve [!UNAVAIL=return] dns\n", true, "fb"},
      {"hosts: files resolve [UNAVAIL=return] dns\n", true, "f"},
      {"hosts: mymachines [UNAVAIL=return] files dns\n", true, ""},
      {"hosts: dns [NOTFOUND=return] files\n", true, "b"},
      {"hosts: files dns # [NOTFOUND=return] after files would stop\n", true, "fb"},
      {"# hosts: files\nhosts: dns\n", true, "b"},
      {"hosts: files [SUCCESS=continue] dns files\n", true, "fb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nsswitch) + (c.hosts_file ? " (hosts file)" : " (none)"));
    EXPECT_EQ(HostsLookups(c.nsswitch, c.hosts_file), c.lookups);
  }
}

// c-ares's allocations fail while `cares_refuses` is set.
std::atomic<bool> cares_refuses{false};
void* CaresAllocate(std::size_t size) { return cares_refuses ? nullptr : std::malloc(size); }
void* CaresReallocate(void* at, std::size_t size) {
  return cares_refuses ? nullptr : std::realloc(at, size);
}

// A resolver that cannot start (here: out of memory) is not a name nobody knows: the error says
// what stopped it.
TEST_F(HttpTest, AResolverThatCannotStartSaysWhy) {
  ASSERT_EQ(ares_library_init_mem(ARES_LIB_INIT_ALL, CaresAllocate, std::free, CaresReallocate),
            ARES_SUCCESS);
  cares_refuses = true;
  const std::string url = "https://keys.example.test/api";
  auto res = http::Do(httptest::Req("GET", url));
  cares_refuses = false;
  ares_library_cleanup();
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Get \"" + url +
                "\": Could not resolve host: keys.example.test (the resolver could not start: "
                "Out of memory)");
  EXPECT_EQ(http::DeliveryOf(res.error()), http::Delivery::kNotSent);
}

}  // namespace
