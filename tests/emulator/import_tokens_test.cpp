/*
 * Follows import tokens through creation, retrieval, exhaustion, expiry and replacement over the
 * emulator's HTTP interface. A POST creates the instance's token and returns its metadata; each
 * GET hands out the public key and nonce and uses up one retrieval. The tests also cover where the
 * key pair comes from and which creation parameters are accepted.
 */
#include "emulator/import_tokens.h"

#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;

using EmulatorImportTokensTest = EmulatorTest;

// The test emulators give every token the key made for the build tree; without one given, each
// token gets a key of its own.
TEST_F(EmulatorImportTokensTest, EveryTokenGetsANewKeyUnlessOneIsGiven) {
  // Creates a token and returns the payload of its first retrieval, the public key PEM in base64.
  // The empty body allows one retrieval, which is enough because each call makes a fresh token.
  auto new_token_key = [this]() -> std::string {
    auto created = Post("/api/v2/import_token", Json::object());
    EXPECT_TRUE(created && created->status == 200);
    auto res = Get("/api/v2/import_token");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    return res ? Json::parse(res->body)["payload"].get<std::string>() : std::string();
  };
  const std::string given = new_token_key();
  EXPECT_EQ(b64::DecodeStd(given), TestImportTokenKeys()->public_pem);
  EXPECT_EQ(new_token_key(), given);

  Options options = DefaultOptions();
  // With no key source given, the emulator makes a key pair for each token, so the two payloads
  // below must differ from each other and from the given key.
  options.import_token_keys = nullptr;
  StartEmulator(std::move(options));
  // The cached access token came from the emulator just replaced; clearing it makes the next
  // request ask the new one.
  token_.clear();
  const std::string first = new_token_key();
  EXPECT_NE(first, given);
  EXPECT_NE(new_token_key(), first);
}

TEST_F(EmulatorImportTokensTest, RetrievalsCountDownUntilTheTokenIsExhausted) {
  auto created = Post("/api/v2/import_token", {{"expiration", 300}, {"maxAllowedRetrievals", 2}});
  ASSERT_EQ(created->status, 200) << created->body;
  Json meta = Json::parse(created->body);
  EXPECT_EQ(meta["maxAllowedRetrievals"], 2);
  // Creation itself does not count as a retrieval, so both are still left.
  EXPECT_EQ(meta["remainingRetrievals"], 2);
  auto from = ParseTime(meta["creationDate"]);
  auto to = ParseTime(meta["expirationDate"]);
  ASSERT_TRUE(from && to);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*to - *from).count(), 300);

  std::string nonce;
  for (int i = 0; i < 2; ++i) {
    auto res = Get("/api/v2/import_token");
    ASSERT_EQ(res->status, 200) << res->body;
    Json key = Json::parse(res->body);
    EXPECT_EQ(key["id"], meta["id"]);
    auto pem = b64::DecodeStd(key["payload"].get<std::string>());
    ASSERT_TRUE(pem.has_value());
    EXPECT_TRUE(pem->starts_with("-----BEGIN PUBLIC KEY-----")) << *pem;
    auto nonce_bytes = b64::DecodeStd(key["nonce"].get<std::string>());
    ASSERT_TRUE(nonce_bytes.has_value());
    EXPECT_FALSE(nonce_bytes->empty());
    // On the first pass nonce is still empty, so the comparison starts with the second.
    if (i == 1) {
      EXPECT_EQ(key["nonce"], nonce);  // the same token each time
    }
    nonce = key["nonce"];
  }
  // The loop used both retrievals; the third attempt gets 422, not the 404 of an instance that
  // never had a token.
  EXPECT_REPLY(Get("/api/v2/import_token"), 422,
               ErrorBody("Unprocessable Entity: The import token has no retrievals left"));

  // A new token replaces the exhausted one, with a nonce of its own.
  ASSERT_EQ(Post("/api/v2/import_token", Json::object())->status, 200);
  auto again = Get("/api/v2/import_token");
  ASSERT_EQ(again->status, 200);
  EXPECT_NE(Json::parse(again->body)["nonce"], nonce);
}

TEST_F(EmulatorImportTokensTest, DefaultsExpiryAndLimits) {
  EXPECT_REPLY(Get("/api/v2/import_token"), 404,
               ErrorBody("Not Found: No import token exists for this instance"));

  // What the plugin sends with its defaults, and the empty object with none.
  for (Json body : {Json{{"maxAllowedRetrievals", 1}, {"expiration", 600}}, Json::object()}) {
    auto res = Post("/api/v2/import_token", body);
    ASSERT_EQ(res->status, 200) << res->body;
    Json meta = Json::parse(res->body);
    EXPECT_EQ(meta["maxAllowedRetrievals"], 1);
    EXPECT_EQ(*ParseTime(meta["expirationDate"]) - *ParseTime(meta["creationDate"]),
              std::chrono::seconds(600));
  }
  // One second past the 600 second lifetime. The token was never retrieved, so the refusal is due
  // to its age and not to its count.
  Advance(std::chrono::seconds(601));
  EXPECT_REPLY(Get("/api/v2/import_token"), 422,
               ErrorBody("Unprocessable Entity: The import token has expired"));

  // Each body breaks one rule: 299 is just under the 300 seconds accepted in the test above, and
  // "600" is a string where a number is needed.
  for (Json body :
       {Json{{"expiration", 299}}, Json{{"expiration", 86401}}, Json{{"maxAllowedRetrievals", -1}},
        Json{{"maxAllowedRetrievals", 501}}, Json{{"expiration", "600"}}}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(Post("/api/v2/import_token", body)->status, 400);
  }
}

}  // namespace
}  // namespace emulator::testing
