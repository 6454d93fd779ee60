// Local times named alike on both systems: with the zone of Berlin (New York, Sydney), the Linux
// plugin shows a time of the local offset as "+0200 CEST" and veyra.exe, which finds the
// abbreviation of Windows' zone in its table, shows the same. Wine gives a Windows program the
// Windows zone whose rules are those of its TZ; the C library's own reading of TZ plays no part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/https_server.h"

namespace {

const char kKeyId[] = "0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b";

class WindowsZoneTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* windows = std::getenv("VEYRA_E2E_PLUGIN");
    ASSERT_NE(windows, nullptr) << "VEYRA_E2E_PLUGIN names the Windows plugin's starter";
    windows_ = windows;
    e2e::EndToEndTest::SetUp();
    ASSERT_TRUE(service_.Start());
    const std::string bundle = dir_.at("bundle.pem");
    hosttest::WriteFile(bundle, hosttest::ReadFile(emulator_->caFile()) +
                                    hosttest::ReadFile(service_.CAFile()));
    env_["SSL_CERT_FILE"] = bundle;
    env_["VY_PRIVATE_ADDR"] = service_.BaseURL();
    env_["ZORCLOUD_CLI"] = "zorcloud";
  }
  void TearDown() override { service_.Stop(); }

  // `vy get` of a key created at `created` and expiring at `expires` (RFC 3339), by `plugin`
  // started as the host starts it, in the zone `zone`.
  hosttest::Ran Get(const std::string& plugin, const std::string& zone,
                    const std::string& created, const std::string& expires) {
    service_.SetHandler([=](const testsupport::RecordedRequest&) {
      testsupport::Reply reply;
      reply.body =
          R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
          R"("resources":[{"id":")" +
          std::string(kKeyId) + R"(","name":"zoned","creationDate":")" + created +
          R"(","expirationDate":")" + expires + R"("}]})";
      return reply;
    });
    auto env = env_;
    env["TZ"] = zone;
    return hosttest::Run({plugin, "vy", "get", kKeyId}, env);
  }

  testsupport::HttpsServer service_;
  std::string windows_;
};

TEST_F(WindowsZoneTest, LocalTimesCarryTheSameAbbreviations) {
  struct Case {
    const char* zone;
    const char* created;
    const char* expires;
    const char* shown;  // what Linux shows of both
  };
  const Case cases[] = {
      {"Europe/Berlin", "2026-07-15T12:00:00+02:00", "2027-01-15T12:00:00+01:00",
       "2026-07-15 12:00:00 +0200 CEST   2027-01-15 12:00:00 +0100 CET"},
      {"America/New_York", "2026-07-15T12:00:00-04:00", "2027-01-15T12:00:00-05:00",
       "2026-07-15 12:00:00 -0400 EDT   2027-01-15 12:00:00 -0500 EST"},
      {"Australia/Sydney", "2026-07-15T12:00:00+10:00", "2027-01-15T12:00:00+11:00",
       "2026-07-15 12:00:00 +1000 AEST   2027-01-15 12:00:00 +1100 AEDT"},
      // Not the local offset: the offset in the name's place, on both.
      {"Europe/Berlin", "2026-07-15T12:00:00+03:00", "2027-01-15T12:00:00Z",
       "2026-07-15 12:00:00 +0300 +0300   2027-01-15 12:00:00 +0000 UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.created);
    const auto linux = Get(hosttest::Built("veyra"), c.zone, c.created, c.expires);
    ASSERT_EQ(linux.status, 0) << linux.out << linux.err;
    EXPECT_NE(linux.out.find(c.shown), std::string::npos) << linux.out;
    const auto windows = Get(windows_, c.zone, c.created, c.expires);
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);
  }
}

}  // namespace
