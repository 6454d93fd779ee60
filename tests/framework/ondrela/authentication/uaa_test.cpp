#include "framework/ondrela/authentication/uaa/uaa.h"

#include <gtest/gtest.h>

#include "framework/common/system.h"
#include "tests/framework/common/http/raw_server.h"

namespace {

using testsupport::RawServer;

class UaaTest : public ::testing::Test {
 protected:
  sys::FakeEnvironment env_;
  sys::ScopedEnvironment scoped_{env_};
};

TEST_F(UaaTest, TokenExchanges) {
  RawServer s([](const std::string&) {
    return RawServer::Reply(200, R"({"access_token":"A","refresh_token":"R","token_type":"bearer",)"
                                 R"("scope":"cloud_controller.read","expires_in":1200})");
  });
  auto client = uaa::NewClient(uaa::Config{s.url(""), "cf", ""}, rest::NewClient());
  auto token = client->GetToken(uaa::RefreshTokenRequest("RT"));
  ASSERT_TRUE(token.has_value()) << token.error().message;
  EXPECT_EQ(token->AccessToken, "A");
  EXPECT_EQ(token->RefreshToken, "R");
  EXPECT_EQ(token->TokenType, "bearer");
  EXPECT_EQ(token->Scope, "cloud_controller.read");
  EXPECT_EQ(token->Expiry, std::chrono::system_clock::time_point(std::chrono::seconds(1200)));
  const std::string first = s.requests()[0];
  EXPECT_TRUE(first.starts_with("POST /oauth/token HTTP/1.1\r\n"));
  EXPECT_NE(first.find("Authorization: Basic Y2Y6\r\n"), std::string::npos);
  EXPECT_EQ(RawServer::BodyOf(first), "grant_type=refresh_token&refresh_token=RT&response_type=uaa&scope=");

  ASSERT_TRUE(client->ConnectToIAM("iam-access").has_value());
  EXPECT_EQ(RawServer::BodyOf(s.requests()[1]),
            "grant_type=iam_token&iam_token=iam-access&response_type=uaa&scope=");

  ASSERT_TRUE(client->DisconnectIAM("bearer uaa-tok").has_value());
  const std::string third = s.requests()[2];
  EXPECT_TRUE(third.starts_with("POST /oauth/token/disconnect HTTP/1.1\r\n"));
  EXPECT_NE(third.find("Authorization: bearer uaa-tok\r\n"), std::string::npos);
  EXPECT_EQ(RawServer::BodyOf(third), "");
}

TEST_F(UaaTest, FailuresMapToTypedErrors) {
  struct Case {
    int status;
    std::string body;
    std::error_code kind;
    std::string text;
  };
  const Case cases[] = {
      {401, R"({"error":"invalid-token","error_description":"expired"})",
       ondrela::ErrorKind::InvalidTokenError, "Invalid token: expired"},
      {400, R"({"error":"invalid_grant","error_description":"bad grant"})",
       ondrela::ErrorKind::InvalidGrantTypeError, "Invalid grant type: bad grant"},
      {503, R"({"error":"unavailable","error_description":"later"})",
       ondrela::ErrorKind::ServerError,
       "Remote server error. Status code: 503, error code: unavailable, message: later"},
      {400, R"({"message":"x"})", veyra::ErrorKind::ErrorResponse,
       R"(Error response from server. Status code: 400; message: {"message":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RawServer s([&](const std::string&) { return RawServer::Reply(c.status, c.body); });
    auto client = uaa::NewClient(uaa::Config{s.url(""), "cf", ""}, rest::NewClient());
    auto token = client->GetToken(uaa::RefreshTokenRequest("RT"));
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().kind, c.kind);
    EXPECT_EQ(token.error().message, c.text);
  }
}

}  // namespace
