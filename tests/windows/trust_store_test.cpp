// veyra.exe with SSL_CERT_FILE and SSL_CERT_DIR unset trusts what Windows' own ROOT store holds:
// the emulator's CA, put into wine's store by a Windows program of the tests (cert-store.exe),
// makes its servers verified, and once taken out again they are refused. What Windows itself
// refuses is refused too: the CA only in the CA store (which any process of the user may write),
// in ROOT and in Disallowed, or in ROOT with the store's property limiting it to client
// authentication.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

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
    for (const std::string& name : std::set<std::string>(added_.begin(), added_.end())) {
      Store("remove", name);
    }
    e2e::EndToEndTest::TearDown();
  }

  // cert-store.exe ACTION CA STORE [client-auth-only].
  hosttest::Ran Store(const std::string& action, const std::string& name = "ROOT",
                      bool client_auth_only = false) {
    const char* home = std::getenv("HOME");
    std::vector<std::string> words = {wine_, store_, action, OnZ(emulator_->caFile()), name};
    if (client_auth_only) words.push_back("client-auth-only");
    auto ran = hosttest::Run(words, {{"HOME", home != nullptr ? home : "/"}});
    if (ran.status == 0 && action == "add") added_.push_back(name);
    if (ran.status == 0 && action == "remove") std::erase(added_, name);
    return ran;
  }

  std::string wine_;
  std::string store_;
  std::vector<std::string> added_;
};

const std::map<std::string, std::string> kNoTrustFile = {{"SSL_CERT_FILE", ""},
                                                         {"SSL_CERT_DIR", ""}};

TEST_F(WindowsTrustStoreTest, TheRootStoreIsTrustedWhenNoTrustFileIsNamed) {
  const auto& no_trust_file = kNoTrustFile;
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

namespace {

TEST_F(WindowsTrustStoreTest, WhatWindowsRefusesIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> stores;
    bool client_auth_only;
  };
  const Case cases[] = {
      {"a self-signed CA in the CA store alone", {"CA"}, false},
      {"a CA in ROOT and in Disallowed", {"ROOT", "Disallowed"}, false},
      {"a CA in ROOT for client authentication only", {"ROOT"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.stores) {
      auto added = Store("add", name, c.client_auth_only);
      ASSERT_EQ(added.status, 0) << added.err;
    }
    auto list = Zorcloud({"vy", "list"}, kNoTrustFile);
    EXPECT_EQ(list.status, 1) << list.out << list.err;
    EXPECT_EQ(list.out, "FAILED\n\nInternal Error, try again.\n\n");
    auto unwrap = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, kNoTrustFile);
    EXPECT_EQ(unwrap.status, 1);
    EXPECT_NE(unwrap.out.find("/identity/token\": SSL certificate problem: "), std::string::npos)
        << unwrap.out;
    for (const std::string& name : c.stores) {
      auto removed = Store("remove", name);
      ASSERT_EQ(removed.status, 0) << removed.err;
    }
  }
  // The same CA in ROOT alone is trusted.
  ASSERT_EQ(Store("add").status, 0);
  auto verified = Zorcloud({"vy", "list"}, kNoTrustFile);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

}  // namespace
