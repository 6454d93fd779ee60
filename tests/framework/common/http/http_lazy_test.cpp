// The client is part of the program: a request maps no further library (libcurl, loaded at
// run time, once did).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "framework/common/http/http.h"
#include "tests/framework/common/http/raw_server.h"

namespace {

// The shared objects the process has mapped.
std::set<std::string> MappedLibraries() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    auto slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      found.insert(line.substr(slash));
    }
  }
  return found;
}

TEST(HttpLoadTest, ARequestLoadsNoLibrary) {
  const auto before = MappedLibraries();
  testsupport::RawServer s(
      [](const std::string&) { return testsupport::RawServer::Reply(204, ""); });
  auto res = http::Do(http::Request{"GET", s.url("/"), {}, {}});
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 204);
  // A name to look up: the resolver loads nothing either.
  res = http::Do(
      http::Request{"GET", "http://localhost:" + std::to_string(s.port()) + "/", {}, {}});
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(MappedLibraries(), before);
}

}  // namespace
