// The proxy choice: the input's first line is NO_PROXY, the rest the URL asked for; HTTPS_PROXY
// and HTTP_PROXY are set. The choice is either no proxy or the configured one.
#include "framework/common/http/http.h"
#include "tests/support/fakes/fake_environment.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(proxy) {
  const auto text = FuzzText(data, size);
  const auto newline = text.find('\n');
  const auto no_proxy = text.substr(0, newline);
  const auto url = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
  sys::FakeEnvironment env({{"HTTPS_PROXY", "http://s.test:3"},
                            {"HTTP_PROXY", "p.test:1"},
                            {"NO_PROXY", std::string(no_proxy)}});
  sys::ScopedEnvironment scoped(env);
  const auto proxy = http::ProxyFromEnvironment(url);
  FUZZ_CHECK(proxy.empty() || proxy == "http://s.test:3" || proxy == "http://p.test:1");
  return 0;
}
