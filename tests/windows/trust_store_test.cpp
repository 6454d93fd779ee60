// veyra.exe with SSL_CERT_FILE and SSL_CERT_DIR unset trusts what Windows' own ROOT store holds:
// the emulator's CA, put into wine's store by a Windows program of the tests (cert-store.exe),
// makes its servers verified, and once taken out again they are refused. What Windows itself
// refuses is refused too: the CA only in the CA store (which any process of the user may write),
// in ROOT and in Disallowed, or in ROOT with the store's property limiting it to client
// authentication.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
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
    const auto added = added_;
    for (const auto& [file, name] : std::set<std::pair<std::string, std::string>>(
             added.begin(), added.end())) {
      StoreFile("remove", file, name);
    }
    if (server_ != nullptr) {
      if (server_pid_ > 0) ::kill(server_pid_, SIGTERM);
      ::pclose(server_);
    }
    e2e::EndToEndTest::TearDown();
  }

  // cert-store.exe ACTION CA STORE [client-auth-only], for the emulator's CA.
  hosttest::Ran Store(const std::string& action, const std::string& name = "ROOT",
                      bool client_auth_only = false) {
    return StoreFile(action, emulator_->caFile(), name, client_auth_only);
  }

  hosttest::Ran StoreFile(const std::string& action, const std::string& file,
                          const std::string& name, bool client_auth_only = false) {
    const char* home = std::getenv("HOME");
    std::vector<std::string> words = {wine_, store_, action, OnZ(file), name};
    if (client_auth_only) words.push_back("client-auth-only");
    auto ran = hosttest::Run(words, {{"HOME", home != nullptr ? home : "/"}});
    if (ran.status == 0 && action == "add") added_.emplace_back(file, name);
    if (ran.status == 0 && action == "remove") std::erase(added_, std::pair(file, name));
    return ran;
  }

  // A TLS server on 127.0.0.1 (OpenSSL's s_server, on a port of its choosing, ending by itself
  // after two minutes) that sends its certificate alone, without the intermediate that signed
  // it; its address, or empty text when it did not start.
  std::string StartServer(const std::string& cert, const std::string& key) {
    const std::string command = "echo $$; exec timeout 120 openssl s_server -www -accept "
                                "127.0.0.1:0 -cert '" + cert + "' -key '" + key + "' 2>&1";
    server_ = ::popen(command.c_str(), "r");
    if (server_ == nullptr) return "";
    char line[256];
    while (std::fgets(line, sizeof line, server_) != nullptr) {
      const std::string text = line;
      if (server_pid_ == 0) {
        server_pid_ = std::atoi(line);
      } else if (text.starts_with("ACCEPT ")) {
        return "https://" + text.substr(7, text.find_first_of("\r\n") - 7);
      }
    }
    return "";
  }

  std::string wine_;
  std::string store_;
  std::vector<std::pair<std::string, std::string>> added_;
  FILE* server_ = nullptr;
  pid_t server_pid_ = 0;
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

namespace {

// The CA store still completes a chain that a server leaves short: a server's certificate
// signed by an intermediate it does not send is verified with the root in ROOT and the
// intermediate in CA, and refused without the intermediate, or with it or the server's own
// certificate in Disallowed.
TEST_F(WindowsTrustStoreTest, TheCaStoreCompletesAChainToARootOfRoot) {
  const auto openssl = [&](const std::string& args) {
    const std::string line = "cd '" + dir_.path() + "' && openssl " + args + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  };
  hosttest::WriteFile(dir_.at("ext.cnf"),
                      "[ca]\nbasicConstraints=critical,CA:TRUE\n"
                      "keyUsage=critical,keyCertSign,cRLSign\n"
                      "[leaf]\nbasicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                      "extendedKeyUsage=serverAuth\n");
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  ASSERT_TRUE(openssl("req -x509 " + key +
                      " -keyout root.key -out root.pem -subj /CN=Root -days 2 -addext "
                      "basicConstraints=critical,CA:TRUE -addext "
                      "keyUsage=critical,keyCertSign,cRLSign"));
  ASSERT_TRUE(openssl("req " + key + " -keyout inter.key -out inter.csr -subj /CN=Intermediate"));
  ASSERT_TRUE(openssl("x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial "
                      "-out inter.pem -days 2 -extfile ext.cnf -extensions ca"));
  ASSERT_TRUE(openssl("req " + key + " -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1"));
  ASSERT_TRUE(openssl("x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -CAcreateserial "
                      "-out leaf.pem -days 2 -extfile ext.cnf -extensions leaf"));
  const std::string server = StartServer(dir_.at("leaf.pem"), dir_.at("leaf.key"));
  ASSERT_FALSE(server.empty());
  // The token exchange goes to that server: verified, it waits for a reply that never comes
  // (s_server answers no POST) until the time limit; refused, the certificate problem.
  auto changes = kNoTrustFile;
  changes["IAM_ENDPOINT"] = server;
  changes["ZORCLOUD_HTTP_TIMEOUT"] = "2";  // s_server answers no POST: the limit ends the wait
  ASSERT_EQ(StoreFile("add", dir_.at("root.pem"), "ROOT").status, 0);
  ASSERT_EQ(StoreFile("add", dir_.at("inter.pem"), "CA").status, 0);
  auto completed = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, changes);
  EXPECT_EQ(completed.status, 1);
  EXPECT_EQ(completed.out, "FAILED\n\nPost \"" + server +
                               "/identity/token\": context deadline exceeded (Client.Timeout "
                               "exceeded while awaiting headers)\n\n");
  // What Disallowed holds, no chain holds: the server's own certificate, or the intermediate.
  const auto refused = [&](const std::string& reason) {
    return "FAILED\n\nPost \"" + server + "/identity/token\": SSL certificate problem: " + reason +
           "\n\n";
  };
  ASSERT_EQ(StoreFile("add", dir_.at("leaf.pem"), "Disallowed").status, 0);
  EXPECT_EQ(Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, changes).out,
            refused("certificate rejected"));
  ASSERT_EQ(StoreFile("remove", dir_.at("leaf.pem"), "Disallowed").status, 0);
  ASSERT_EQ(StoreFile("add", dir_.at("inter.pem"), "Disallowed").status, 0);
  EXPECT_EQ(Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, changes).out,
            refused("unable to get local issuer certificate"));
  ASSERT_EQ(StoreFile("remove", dir_.at("inter.pem"), "Disallowed").status, 0);
  ASSERT_EQ(StoreFile("remove", dir_.at("inter.pem"), "CA").status, 0);
  auto short_chain = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, changes);
  EXPECT_EQ(short_chain.status, 1);
  EXPECT_EQ(short_chain.out, refused("unable to get local issuer certificate"));
}

}  // namespace
