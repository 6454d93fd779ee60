// What a user sees when something goes wrong end to end: an expired access token (refreshed
// before use), a refresh token that was already spent, a wrong AAD, an exhausted import
// token, a tampered secure import, TLS without the emulator's CA, and no login at all.
#include <chrono>
#include <map>

#include "framework/common/base64.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/framework/common/http/raw_server.h"

namespace e2e {
namespace {

const char kFailedRefresh[] = "FAILED\n\nInternal Error, try again.\n\n";

// The session holds an access token whose time has passed (its claims otherwise as the token
// service issues them; being edited, its signature no longer holds either, so the key service
// would refuse it): the command exchanges the refresh token first and calls with the new one.
TEST_F(EndToEndTest, AnExpiredAccessTokenIsRefreshedBeforeTheCall) {
  const std::string refresh = Stored("IAMRefreshToken");
  const std::string claims =
      R"({"iam_id":"IBMid-e2e","email":"user@example.com","sub":"user@example.com",)"
      R"("account":{"valid":true,"bss":"acct"},"iat":1700000000,"exp":1700001200,)"
      R"("iss":"veyra-emulator","grant_type":"urn:ibm:params:oauth:grant-type:apikey"})";
  const std::string expired = "Bearer " + b64::EncodeRawURL(R"({"alg":"HS256","typ":"JWT"})") +
                              "." + b64::EncodeRawURL(claims) + "." + b64::EncodeRawURL("sig");
  auto session = gojson::Parse(SessionFile());
  ASSERT_TRUE(session);
  (*session)["IAMToken"] = expired;
  hosttest::WriteFile(dir_.at("config/config.json"), gojson::Marshal(*session));
  ASSERT_EQ(core_config::NewIAMTokenInfo(Stored("IAMToken")).Expiry,
            std::chrono::system_clock::time_point(std::chrono::seconds(1700001200)));

  EXPECT_EQ(Vy({"list"}),
            "Retrieving keys...\n\nSUCCESS\n\n" + Table({{"Key ID", "Key Name"}}) + "\n");
  EXPECT_NE(Stored("IAMToken"), expired);
  EXPECT_TRUE(Stored("IAMToken").starts_with("Bearer ")) << Stored("IAMToken");
  EXPECT_NE(Stored("IAMRefreshToken"), refresh);
  EXPECT_GT(core_config::NewIAMTokenInfo(Stored("IAMToken")).Expiry,
            std::chrono::system_clock::now());
}

TEST_F(EndToEndTest, ASpentRefreshTokenFailsAndLeavesTheSessionAlone) {
  // Each refresh token is good for one exchange: a copy of the session taken before a command
  // holds a token that the token service no longer accepts.
  std::string before = SessionFile();
  Vy({"list"});
  hosttest::WriteFile(dir_.at("config/config.json"), before);

  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"vy", "list"}, 1, kFailedRefresh},
      {{"vy", "create", "k"}, 1, kFailedRefresh},
      {{"vy", "unwrap", "id", "Y2lwaGVy"},
       1,
       "FAILED\n\nInvalid token: Provided refresh token is invalid or has expired.\n\n"},
      {{"vy", "import-token", "get"}, 3, "FAILED\n\nInternal Error, try again later.\n\n\n"},
  };
  for (const Case& c : cases) {
    auto ran = Zorcloud(c.words);
    EXPECT_EQ(ran.status, c.status) << c.words[1];
    EXPECT_EQ(ran.out, c.out) << c.words[1];
    EXPECT_EQ(SessionFile(), before);
  }
}

TEST_F(EndToEndTest, UnwrapWithAnotherAadIsRefused) {
  std::string root = CreateKey("aad-root");
  auto wrapped = gojson::Parse(Vy({"wrap", root, "-a", "alpha, beta", "-o", "json"}));
  ASSERT_TRUE(wrapped);
  std::string ciphertext = (*wrapped)["Ciphertext"];
  for (const char* aad : {"alpha, gamma", "beta, alpha", "alpha,beta", "alpha"}) {
    auto ran = Zorcloud({"vy", "unwrap", root, ciphertext, "-a", aad});
    EXPECT_EQ(ran.status, 1) << aad;
    EXPECT_EQ(ran.out,
              "Unwrapping key...\n\nFAILED\n\nUnprocessable Entity: The provided ciphertext is "
              "invalid or corrupted\n\n")
        << aad;
  }
  auto withoutAad = Zorcloud({"vy", "unwrap", root, ciphertext});
  EXPECT_EQ(withoutAad.status, 1);
  EXPECT_EQ(withoutAad.out,
            "Unwrapping key...\n\nFAILED\n\nUnprocessable Entity: The provided ciphertext is "
            "invalid or corrupted\n\n");
  // The AAD it was wrapped with still opens it.
  auto opened = gojson::Parse(Vy({"unwrap", root, ciphertext, "-a", "alpha, beta", "-o", "json"}));
  ASSERT_TRUE(opened);
  EXPECT_FALSE((*opened)["Plaintext"].get<std::string>().empty());
}

TEST_F(EndToEndTest, AnImportTokenIsRetrievedNoMoreThanAllowed) {
  Vy({"import-token", "create", "-m", "1"});
  Vy({"import-token", "get"});
  auto again = Zorcloud({"vy", "import-token", "get"});
  EXPECT_EQ(again.status, 5);
  EXPECT_EQ(again.out,
            "FAILED\n\nUnprocessable Entity: The import token has no retrievals left\n\n");
}

TEST_F(EndToEndTest, ATamperedSecureImportIsRefused) {
  Vy({"import-token", "create"});
  auto token = gojson::Parse(Vy({"import-token", "get"}));
  ASSERT_TRUE(token);
  std::string nonce = (*token)["nonce"], publicKey = (*token)["payload"];
  const std::string material = b64::EncodeStd("0011223344556677889900aabbccddee");
  std::string sealedTable = Vy({"import-token", "encrypt-nonce", "-k", material, "-n", nonce});
  std::string sealed = Cell(sealedTable, 1, 0), iv = Cell(sealedTable, 1, 1);
  std::string wrappedMaterial =
      Cell(Vy({"import-token", "encrypt-key", "-k", material, "-p", publicKey}), 1, 0);
  std::string otherMaterial = Cell(Vy({"import-token", "encrypt-key", "-k",
                                       b64::EncodeStd(std::string(32, 'x')), "-p", publicKey}),
                                   1, 0);

  auto flipped = [](const std::string& text) {
    std::string bytes = b64::DecodeStd(text).value_or("");
    if (!bytes.empty()) bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
    return b64::EncodeStd(bytes);
  };
  struct Case {
    const char* name;
    std::string key, nonce, iv;
  };
  const Case cases[] = {
      {"tampered nonce", wrappedMaterial, flipped(sealed), iv},
      {"tampered IV", wrappedMaterial, sealed, flipped(iv)},
      {"other key material", otherMaterial, sealed, iv},
  };
  const std::string refused =
      std::string("Creating key: 'imported', in instance: '") + kInstance +
      "'...\n\nFAILED\n\nBad Request: The encrypted nonce does not match the import "
      "token's nonce\n\n";
  for (const Case& c : cases) {
    auto ran = Zorcloud({"vy", "create", "imported", "-k", c.key, "-n", c.nonce, "-v", c.iv});
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.out, refused) << c.name;
  }
  EXPECT_EQ(Vy({"list", "-o", "json"}), "[]\n");
  // The untouched values still import.
  Vy({"create", "imported", "-k", wrappedMaterial, "-n", sealed, "-v", iv});
}

TEST_F(EndToEndTest, TlsIsVerifiedAgainstTheTrustStore) {
  const std::map<std::string, std::string> noCaFile = {{"SSL_CERT_FILE", ""}};
  auto login =
      Zorcloud({"login", "--endpoint", emulator_->address(), "--apikey", kApiKey}, noCaFile);
  EXPECT_EQ(login.status, 1);
  EXPECT_TRUE(login.err.starts_with("zorcloud: login failed: ")) << login.err;
  EXPECT_NE(login.err.find("certificate"), std::string::npos) << login.err;

  std::string before = SessionFile();
  auto list = Zorcloud({"vy", "list"}, noCaFile);
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, kFailedRefresh);
  auto unwrap = Zorcloud({"vy", "unwrap", "id", "Y2lwaGVy"}, noCaFile);
  EXPECT_EQ(unwrap.status, 1);
  EXPECT_TRUE(unwrap.out.starts_with("FAILED\n\n")) << unwrap.out;
  EXPECT_NE(unwrap.out.find("certificate"), std::string::npos) << unwrap.out;
  EXPECT_EQ(SessionFile(), before);

  // A key service whose CA is not trusted is refused while the token service is trusted;
  // VY_SKIP_VERIFY lets the connection through (and that service then rejects the token,
  // which another token service issued).
  hosttest::TempDir otherDir;
  hosttest::EmulatorProcess other(otherDir.path(), {});
  ASSERT_TRUE(other.ok());
  // Unset, or set to a word that means "off" in any letter case: verification stays on.
  for (const char* skip : {"", "no", "OFF", "n", "False"}) {
    auto untrusted =
        Zorcloud({"vy", "list"}, {{"VY_PRIVATE_ADDR", other.address()}, {"VY_SKIP_VERIFY", skip}});
    EXPECT_EQ(untrusted.status, 1) << skip;
    EXPECT_TRUE(untrusted.out.starts_with("Retrieving keys...\n\nFAILED\n\n")) << untrusted.out;
    EXPECT_NE(untrusted.out.find("certificate"), std::string::npos) << untrusted.out;
    EXPECT_EQ(untrusted.err, "") << skip;  // as silent as unset
  }
  auto skipped =
      Zorcloud({"vy", "list"}, {{"VY_PRIVATE_ADDR", other.address()}, {"VY_SKIP_VERIFY", "1"}});
  EXPECT_EQ(skipped.status, 1);
  EXPECT_TRUE(skipped.out.starts_with("Retrieving keys...\n\nFAILED\n\n")) << skipped.out;
  EXPECT_EQ(skipped.out.find("certificate"), std::string::npos) << skipped.out;
}

// A key service that answers the handshake in plain HTTP: the failure gives OpenSSL's reason
// in its words, from the plugin's own copy of the library and its texts.
TEST_F(EndToEndTest, AKeyServiceThatSpeaksNoTlsIsRefusedInOpenSslsWords) {
  testsupport::RawServer plain(
      [](const std::string&) { return testsupport::RawServer::Reply(400, "not TLS"); }, true);
  const std::string address = "https://127.0.0.1:" + std::to_string(plain.port());
  auto list = Zorcloud({"vy", "list"}, {{"VY_PRIVATE_ADDR", address}});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, "Retrieving keys...\n\nFAILED\n\nGet \"" + address +
                          "/api/v2/keys?limit=200&offset=0\": TLS handshake failed: wrong version "
                          "number\n\n");
  EXPECT_EQ(list.err, "");
}

TEST_F(EndToEndTest, WithoutASessionThePluginAsksForALogin) {
  auto logout = Zorcloud({"logout"});
  EXPECT_EQ(logout.status, 0) << logout.err;
  EXPECT_EQ(logout.out, "OK\nLogged out.\n");
  for (std::vector<std::string> words : {std::vector<std::string>{"vy", "list"}, {"vy"}}) {
    auto ran = Zorcloud(words);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "Not logged in to the Zor Cloud CLI. Use 'zorcloud login' to log in.\n");
  }
  // The metadata query needs no session.
  EXPECT_EQ(Zorcloud({"plugin", "metadata", "veyra"}).status, 0);
}

}  // namespace
}  // namespace e2e
