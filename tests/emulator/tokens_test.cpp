/*
 * Exercises the token endpoint: the API key grant, the refresh grant, and their refusals. Tests
 * post forms through the fixture, decode the access token with Claims, and put new access tokens
 * in token_ to try them on the key API. Refresh tokens work once, so the order of requests within
 * a test matters. Expiry is reached by moving the emulator's clock, not by waiting.
 */
#include "emulator/tokens.h"

#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;

constexpr char kInvalidRefresh[] =
    R"({"errorCode":"ODNIM0407E","errorMessage":"Provided refresh token is invalid or has expired."})";

// The token goes into the form without percent-encoding, so it must not contain characters such as
// & or +.
std::string RefreshForm(const std::string& token) {
  return "grant_type=refresh_token&refresh_token=" + token + "&response_type=cloud_iam";
}

// Decodes the middle part of the token without checking the signature. For "aa.bb.cc" the dots are
// at 2 and 5, so the part is substr(3, 2), "bb". If decoding fails, the test is marked failed and
// a null value is returned.
Json Claims(const std::string& jwt) {
  auto first = jwt.find('.');
  auto second = jwt.find('.', first + 1);
  auto payload = b64::DecodeRawURL(jwt.substr(first + 1, second - first - 1));
  EXPECT_TRUE(payload.has_value());
  return payload ? Json::parse(*payload) : Json();
}

using EmulatorTokenServiceTest = EmulatorTest;

TEST_F(EmulatorTokenServiceTest, ApiKeyGrantIssuesAJwtWithTheClaimsTheHostDecodes) {
  Json reply = ApiKeyGrant();
  EXPECT_EQ(reply["token_type"], "Bearer");
  EXPECT_EQ(reply["expires_in"], 1200);
  ASSERT_TRUE(reply["refresh_token"].is_string());
  EXPECT_FALSE(reply["refresh_token"].get<std::string>().empty());

  std::string jwt = reply["access_token"];
  // Two dots mean three parts: header, payload and signature.
  EXPECT_EQ(std::count(jwt.begin(), jwt.end(), '.'), 2);
  Json claims = Claims(jwt);
  EXPECT_EQ(claims["iam_id"], "iam-EmulatorUser");
  EXPECT_EQ(claims["email"], "user@example.com");
  EXPECT_EQ(claims["sub"], "user@example.com");
  EXPECT_EQ(claims["sub_type"], "user");
  EXPECT_EQ(claims["account"]["bss"], "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(claims["exp"].is_number_integer());
  ASSERT_TRUE(claims["iat"].is_number_integer());
  // The lifetime in the claims must agree with the 1200 seconds the reply states in expires_in.
  EXPECT_EQ(claims["exp"].get<long long>() - claims["iat"].get<long long>(), 1200);
  EXPECT_EQ(reply["expiration"], claims["exp"]);
}

TEST_F(EmulatorTokenServiceTest, TheReplysExpirationIsTheTokensEvenWhenTheClockMovesDuringTheGrant) {
  // Every reading of this clock is one second later than the one before (a slow disk, a
  // loaded machine): the reply and the token must still name one instant.
  auto ticks = std::make_shared<std::atomic<long long>>(0);
  // The counter is shared because the lambda is copied into the options, and atomic because the
  // server may read the clock from several threads.
  Options options = DefaultOptions();
  // The first reading adds 0 seconds, the next 1, and so on. If the reply and the token each took
  // their own reading, their expiry times would differ by at least a second.
  options.clock = [ticks] { return Clock::now() + std::chrono::seconds((*ticks)++); };
  StartEmulator(options);
  Json reply = ApiKeyGrant();
  ASSERT_TRUE(reply["access_token"].is_string());
  EXPECT_EQ(reply["expiration"], Claims(reply["access_token"])["exp"]);
}

TEST_F(EmulatorTokenServiceTest, RefreshGrantRotatesTheRefreshTokenAndRefusesUsedOrUnknownOnes) {
  std::string first = ApiKeyGrant()["refresh_token"];

  auto res = TokenRequest(RefreshForm(first));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json reply = Json::parse(res->body);
  std::string second = reply["refresh_token"];
  EXPECT_NE(second, first);
  // The access token from a refresh must work on the key API just like one from an API key.
  token_ = reply["access_token"];
  EXPECT_EQ(Get("/api/v2/keys")->status, 200);

  // The successful refresh above used up the first token. A used token and one never issued get
  // the same reply.
  EXPECT_REPLY(TokenRequest(RefreshForm(first)), 400, kInvalidRefresh);
  EXPECT_REPLY(TokenRequest(RefreshForm("never-issued")), 400, kInvalidRefresh);
  // Trying the used token again did not cancel its successor.
  EXPECT_EQ(TokenRequest(RefreshForm(second))->status, 200);
}

TEST_F(EmulatorTokenServiceTest, RefreshTokensRunOut) {
  std::string refresh = ApiKeyGrant()["refresh_token"];
  // The test fixes only that a token is dead after 31 days, not the exact moment it expires.
  Advance(std::chrono::hours(24 * 31));
  EXPECT_REPLY(TokenRequest(RefreshForm(refresh)), 400, kInvalidRefresh);
}

TEST_F(EmulatorTokenServiceTest, RefusalsCarryTheTokenServiceErrorCodes) {
  std::string refresh = ApiKeyGrant()["refresh_token"];
  // An empty auth stands for no client authorization. The refresh grant demands it, while the API
  // key grant does without it but still refuses a wrong one.
  struct Case {
    const char* what;
    std::string form;
    std::string auth;
    int status;
    const char* code;
  } cases[] = {
      {"refresh without client authorization", RefreshForm(refresh), "", 401, "ODNIM0101E"},
      {"refresh with the wrong client secret", RefreshForm(refresh), "od:xx", 401, "ODNIM0101E"},
      {"refresh without a token", "grant_type=refresh_token", "od:od", 400, "ODNIM0102E"},
      {"unknown API key", std::string("apikey=nope&grant_type=") + kApiKeyGrant, "", 400,
       "ODNIM0415E"},
      {"API key grant with a wrong client",
       std::string("apikey=") + kApiKey + "&grant_type=" + kApiKeyGrant, "od:xx", 401,
       "ODNIM0101E"},
      {"unsupported grant", "grant_type=password&username=a&password=b", "od:od", 400,
       "ODNIM0103E"},
      {"no grant", "", "od:od", 400, "ODNIM0103E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = TokenRequest(c.form, c.auth);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    Json body = Json::parse(res->body);
    EXPECT_EQ(body["errorCode"], c.code);
    EXPECT_FALSE(body["errorMessage"].get<std::string>().empty());
  }
  // None of the refusals used up the refresh token.
  EXPECT_EQ(TokenRequest(RefreshForm(refresh))->status, 200);
}

TEST_F(EmulatorTokenServiceTest, SeededRefreshTokenAndConfiguredSecretAndLifetime) {
  Options options = DefaultOptions();
  options.client_secret = "zz";
  options.refresh_tokens = {"seeded-token"};
  options.access_token_lifetime = std::chrono::seconds(30);
  StartEmulator(options);

  // The default secret no longer works once another is configured. This refusal must not use up
  // the seeded token, which the next request needs.
  EXPECT_EQ(TokenRequest(RefreshForm("seeded-token"), "od:od")->status, 401);
  auto res = TokenRequest(RefreshForm("seeded-token"), "od:zz");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json reply = Json::parse(res->body);
  EXPECT_EQ(reply["expires_in"], 30);
  // A seeded token is good for one use, just like an issued one.
  EXPECT_REPLY(TokenRequest(RefreshForm("seeded-token"), "od:zz"), 400, kInvalidRefresh);

  token_ = reply["access_token"];
  EXPECT_EQ(Get("/api/v2/keys")->status, 200);
  // One second past the configured 30, the access token that was just accepted gets 401.
  Advance(std::chrono::seconds(31));
  EXPECT_EQ(Get("/api/v2/keys")->status, 401);
}

}  // namespace
}  // namespace emulator::testing
