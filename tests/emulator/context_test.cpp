/*
 * Checks how the key service treats requests whose bearer token or instance header is absent,
 * malformed or out of date. The table test builds its headers by hand and compares status and full
 * error body, while the other tests use the fixture's Get, which adds a valid instance and the
 * cached token.
 */
#include "emulator/context.h"

#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using EmulatorServiceAccessTest = EmulatorTest;

// A token whose claims were changed after signing: a later expiry under the old signature.
std::string Forged(const std::string& jwt) {
  // A JWT is header.claims.signature. In "aaa.bbb.ccc" the dots are at 3 and 7, so the claims are
  // substr(4, 3); the header and ".ccc" are copied unchanged.
  auto first = jwt.find('.');
  auto second = jwt.find('.', first + 1);
  auto claims =
      nlohmann::json::parse(*b64::DecodeRawURL(jwt.substr(first + 1, second - first - 1)));
  // The expiry moves an hour later, so the forged token cannot be refused for its age, just for
  // its signature.
  claims["exp"] = claims["exp"].get<long long>() + 3600;
  return jwt.substr(0, first + 1) + b64::EncodeRawURL(claims.dump()) + jwt.substr(second);
}

TEST_F(EmulatorServiceAccessTest, KeyRequestsNeedAValidBearerTokenAndAnInstance) {
  std::string token = AccessToken();
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
    std::string message;
  } cases[] = {
      {"no authorization",
       {{"ondrela-instance", kInstance}},
       401,
       "Unauthorized: The request has no bearer token"},
      {"basic scheme",
       {{"Authorization", "Basic b2Q6b2Q="}, {"ondrela-instance", kInstance}},
       401,
       "Unauthorized: The request has no bearer token"},
      {"not a JWT",
       {{"Authorization", "Bearer abc"}, {"ondrela-instance", kInstance}},
       401,
       "Unauthorized: The access token is not a JWT"},
      {"forged claims",
       {{"Authorization", "Bearer " + Forged(token)}, {"ondrela-instance", kInstance}},
       401,
       "Unauthorized: The access token was not issued by this token service"},
      {"no instance",
       {{"Authorization", "Bearer " + token}},
       400,
       "Bad Request: The ondrela-instance header is missing"},
      {"instance not a UUID",
       {{"Authorization", "Bearer " + token}, {"ondrela-instance", "my-instance"}},
       400,
       "Bad Request: The ondrela-instance header must name a UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows about the instance carry a valid token, so the 400 comes from the instance header
    // alone.
    EXPECT_REPLY(Client()->Get("/api/v2/keys", c.headers), c.status, ErrorBody(c.message));
  }
  // The scheme word is matched without regard to case, as HTTP has it.
  EXPECT_EQ(Client()
                ->Get("/api/v2/keys",
                      {{"Authorization", "bearer " + token}, {"ondrela-instance", kInstance}})
                ->status,
            200);
}

TEST_F(EmulatorServiceAccessTest, AnExpiredTokenIsRefused) {
  EXPECT_EQ(Get("/api/v2/keys")->status, 200);
  // The fixture keeps the token in token_, so the second Get sends the same one, now 1200 seconds
  // older by the emulator's clock.
  Advance(std::chrono::seconds(1200));
  EXPECT_REPLY(Get("/api/v2/keys"), 401, ErrorBody("Unauthorized: The access token has expired"));
}

TEST_F(EmulatorServiceAccessTest, UnknownPathsGetTheServiceErrorBody) {
  EXPECT_REPLY(Get("/api/v2/nothing"), 404, ErrorBody("Not Found: No such resource or method"));
}

}  // namespace
}  // namespace emulator::testing
