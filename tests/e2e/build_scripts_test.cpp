// The build's own scripts, run against a cache folder of the test's own with stand-ins for the
// package tools (apt-get, apt-cache) and for cp, which only write down how they were called:
// nothing is fetched, built or copied.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/host/run_process.h"

namespace {

class BuildOpenSslTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.at("bin"));
    // Each stand-in writes its name and words to the log and fails; apt-cache says what it is
    // told to say first.
    for (const char* tool : {"apt-get", "apt-cache", "cp"}) {
      const std::string says = std::string(tool) == "apt-cache"
                                   ? "cat " + dir_.at("offered") + " 2>/dev/null || exit 1\n"
                                   : "";
      hosttest::WriteFile(dir_.at(std::string("bin/") + tool),
                          "#!/bin/sh\necho \"" + std::string(tool) + " $*\" >>" + dir_.at("log") +
                              "\n" + says + "exit 1\n",
                          0755);
    }
  }

  hosttest::Ran Run() {
    return hosttest::Run({"/bin/bash", VEYRA_SOURCE_DIR "/scripts/build-openssl", "linux"},
                         {{"VEYRA_DEPS_CACHE", dir_.at("cache")},
                          {"PATH", dir_.at("bin") + ":/usr/bin:/bin"},
                          {"HOME", dir_.path()}});
  }

  /// A source folder of Debian's version `version` in `at`.
  void Source(const std::string& at, const std::string& version) {
    hosttest::WriteFile(at + "/Configure", "", 0755);
    hosttest::WriteFile(at + "/debian/changelog",
                        "openssl (" + version +
                            ") bookworm; urgency=medium\n\n  * A change.\n\n -- A Maintainer "
                            "<maintainer@example.org>  Mon, 01 Jan 2024 00:00:00 +0000\n");
  }

  hosttest::TempDir dir_;
};

// A cached source folder without an OpenSSL source in it (empty, or a link to a folder, which
// find does not follow) stops the script with a clear error: nothing is copied (an empty name
// would have copied the whole root file system into the cache).
TEST_F(BuildOpenSslTest, ACachedSourceThatIsNotOneStopsTheScript) {
  const std::string cache = dir_.at("cache");
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "an empty folder");
    std::filesystem::remove_all(cache);
    std::filesystem::remove(dir_.at("log"));
    std::filesystem::create_directories(cache);
    if (link) {
      Source(dir_.at("elsewhere/openssl-3.0.0"), "3.0.0-1");
      std::filesystem::create_directory_symlink(dir_.at("elsewhere"), cache + "/source");
    } else {
      std::filesystem::create_directories(cache + "/source");
    }
    const auto ran = Run();
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "build-openssl: no OpenSSL source in " + cache +
                           "/source (a folder openssl-* with its Configure and debian/changelog); "
                           "remove " +
                           cache + "/source to fetch it again\n");
    EXPECT_EQ(hosttest::ReadFile(dir_.at("log")), "apt-cache show --no-all-versions libssl-dev\n");
  }
}

// A cached source of another version than the one this machine's package lists offer is
// fetched again (here the fetch fails, and the cached one is built: the stand-in cp fails);
// one of the same version is not.
TEST_F(BuildOpenSslTest, ANewDebianVersionIsFetchedAgain) {
  const std::string cache = dir_.at("cache");
  Source(cache + "/source/openssl-3.0.0", "3.0.0-1");
  const std::string ask = "apt-cache show --no-all-versions libssl-dev\n";
  struct Case {
    const char* offered;
    std::string log;
  } cases[] = {
      {"Package: libssl-dev\nSource: openssl\nVersion: 3.0.0-1\n", ask + "cp -a "},
      {"Package: libssl-dev\nSource: openssl\nVersion: 3.0.0-2\n", ask + "apt-get "},
      {"Package: libssl-dev\nSource: openssl (3.0.0-3)\nVersion: 3.0.0-3+b1\n", ask + "apt-get "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    std::filesystem::remove(dir_.at("log"));
    hosttest::WriteFile(dir_.at("offered"), c.offered);
    const auto ran = Run();
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(hosttest::ReadFile(dir_.at("log")).starts_with(c.log))
        << hosttest::ReadFile(dir_.at("log"));
  }
}

}  // namespace
