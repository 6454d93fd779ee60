// veyra.exe with SSL_CERT_FILE and SSL_CERT_DIR unset trusts what Windows' own ROOT store holds:
// the emulator's CA, put into wine's store by a Windows program of the tests (cert-store.exe),
// makes its servers verified, and once taken out again they are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/windows/on_drive_z.h"

namespace {

using windows_test::OnZ;

class WindowsTrustStoreTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* wine = std::getenv("VEYRA_WINE");
    const char* store = std::getenv("VEYRA_WINDOWS_CERT_STORE");
    ASSERT_NE(wine, nullptr) << "VEYRA_WINE names the program that runs one under wine";
    ASSERT_NE(store, nullptr) << "VEYRA_WINDOWS_CERT_STORE names cert-store.exe";
    wine_ = wine;
    store_ = store;
    e2e::EndToEndTest::SetUp();
  }
  void TearDown() override {
    if (added_) Store("remove");
    e2e::EndToEndTest::TearDown();
  }

  hosttest::Ran Store(const std::string& action) {
    const char* home = std::getenv("HOME");
    auto ran = hosttest::Run({wine_, store_, action, OnZ(emulator_->caFile())},
                             {{"HOME", home != nullptr ? home : "/"}});
    if (ran.status == 0) added_ = action == "add";
    return ran;
  }

  std::string wine_;
  std::string store_;
  bool added_ = false;
};

TEST_F(WindowsTrustStoreTest, TheRootStoreIsTrustedWhenNoTrustFileIsNamed) {
  const std::map<std::string, std::string> no_trust_file = {{"SSL_CERT_FILE", ""},
                                                            {"SSL_CERT_DIR", ""}};
  // Refused: the token exchange that starts every command fails, and a command that shows the
  // failure's cause names the certificate.
  const auto refused = [&](const char* when) {
    auto list = Zorcloud({"vy", "list"}, no_trust_file);
    EXPECT_EQ(list.status, 1) << when << list.out << list.err;
    EXPECT_EQ(list.out, "FAILED\n\nInternal Error, try again.\n\n") << when;
    EXPECT_EQ(list.err, "") << when;
    auto unwrap = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, no_trust_file);
    EXPECT_EQ(unwrap.status, 1) << when;
    EXPECT_EQ(unwrap.out, "FAILED\n\nPost \"" + emulator_->address() +
                              "/identity/token\": SSL certificate problem: unable to get local "
                              "issuer certificate\n\n")
        << when;
    EXPECT_EQ(unwrap.err, "") << when;
  };
  refused("before the CA is in the store");

  auto added = Store("add");
  ASSERT_EQ(added.status, 0) << added.err;
  auto verified = Zorcloud({"vy", "list"}, no_trust_file);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_EQ(verified.out, "Retrieving keys...\n\nSUCCESS\n\nKey ID   Key Name   \n\n")
      << verified.err;

  auto removed = Store("remove");
  ASSERT_EQ(removed.status, 0) << removed.err;
  refused("after the CA is taken out");
}

}  // namespace
