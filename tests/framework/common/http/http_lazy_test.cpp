// libcurl is loaded by the first request, never at process start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/common/http/http.h"
#include "tests/framework/common/http/raw_server.h"

namespace {

bool CurlLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcurl") != std::string::npos;
}

TEST(HttpLazyTest, LibcurlIsLoadedByTheFirstRequestOnly) {
  EXPECT_FALSE(CurlLoaded());
  testsupport::RawServer s(
      [](const std::string&) { return testsupport::RawServer::Reply(204, ""); });
  auto res = http::Do(http::Request{"GET", s.url("/"), {}, {}});
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 204);
  EXPECT_TRUE(CurlLoaded());
}

}  // namespace
