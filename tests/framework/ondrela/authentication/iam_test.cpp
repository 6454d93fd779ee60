#include "framework/ondrela/authentication/iam.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/fake_environment.h"
#include "framework/ondrela/authentication/unix_time.h"
#include "tests/framework/common/http/raw_server.h"

namespace {

using testsupport::RawServer;

class IamTest : public ::testing::Test {
 protected:
  sys::FakeEnvironment env_;  // no proxy or secret variables from outside
  sys::ScopedEnvironment scoped_{env_};
};

TEST_F(IamTest, RefreshSendsTheFormAndReadsTheToken) {
  RawServer s([](const std::string&) {
    return RawServer::Reply(200,
                            R"({"access_token":"AT","refresh_token":"RT2","token_type":"Bearer",)"
                            R"("scope":"ibm","expiration":1700000000,"uxs_user_id":42,"extra":1})");
  });
  const std::string endpoint = s.url("");
  auto client = iam::NewClient(iam::DefaultConfig(endpoint), rest::NewClient());
  auto token = client->GetToken(iam::RefreshTokenRequest("RT+1/="));
  ASSERT_TRUE(token.has_value()) << token.error().message;
  EXPECT_EQ(token->AccessToken, "AT");
  EXPECT_EQ(token->RefreshToken, "RT2");
  EXPECT_EQ(token->TokenType, "Bearer");
  EXPECT_EQ(token->Scope, "ibm");
  EXPECT_EQ(token->UXSUserID, 42);
  EXPECT_EQ(token->Expiry, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));

  const std::string body =
      "grant_type=refresh_token&refresh_token=RT%2B1%2F%3D&response_type=cloud_iam";
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0],
            "POST /identity/token HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                "\r\nAccept-Encoding: gzip\r\n"
                "Accept: application/json\r\n"
                "Authorization: Basic b2Q6b2Q=\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(IamTest, DefaultConfig) {
  iam::Config c = iam::DefaultConfig("https://iam.example");
  EXPECT_EQ(c.IAMEndpoint, "https://iam.example");
  EXPECT_EQ(c.TokenEndpoint, "https://iam.example/identity/token");
  EXPECT_EQ(c.ClientID, "od");
  EXPECT_EQ(c.ClientSecret, "od");
  EXPECT_EQ(c.UAAClientID, "cf");
  EXPECT_EQ(c.UAAClientSecret, "");
  env_.Set("VY_IAM_CLIENT_SECRET", "zz");
  EXPECT_EQ(iam::DefaultConfig("https://iam.example").ClientSecret, "zz");
}

TEST_F(IamTest, FailuresMapToTypedErrors) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::error_code kind;
    std::string text;
  };
  const Case cases[] = {
      {"invalid token, message only", 400,
       R"({"errorCode":"ODNIM0407E","errorMessage":"Provided refresh token is expired"})",
       ondrela::ErrorKind::InvalidTokenError, "Invalid token: Provided refresh token is expired"},
      {"invalid token, details win", 400,
       R"({"errorCode":"ODNIM0407E","errorMessage":"m","errorDetails":"d"})",
       ondrela::ErrorKind::InvalidTokenError, "Invalid token: d"},
      {"external authentication", 400,
       R"({"errorCode":"ODNIM0400E","errorMessage":"top","errorDetails":"top details",)"
       R"("requirements":{"code":"SMS","error":"second factor needed"}})",
       ondrela::ErrorKind::ExternalAuthenticationError,
       "External authentication failed. Error code: SMS, message: second factor needed"},
      {"other code", 403, R"({"errorCode":"ODNIM0102E","errorMessage":"not allowed"})",
       ondrela::ErrorKind::ServerError,
       "Remote server error. Status code: 403, error code: ODNIM0102E, message: not allowed"},
      {"no error code", 400, R"({"errorMessage":"x"})", veyra::ErrorKind::ErrorResponse,
       R"(Error response from server. Status code: 400; message: {"errorMessage":"x"})"},
      {"500 not JSON", 500, "upstream down", veyra::ErrorKind::ErrorResponse,
       "Error response from server. Status code: 500; message: upstream down"},
      {"200 empty", 200, "", veyra::ErrorKind::ErrEmptyResponseBody, "empty response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer s([&](const std::string&) { return RawServer::Reply(c.status, c.body); });
    auto client = iam::NewClient(iam::DefaultConfig(s.url("")), rest::NewClient());
    auto token = client->GetToken(iam::RefreshTokenRequest("RT"));
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().kind, c.kind);
    EXPECT_EQ(token.error().message, c.text);
  }
}

TEST_F(IamTest, UaaResponseTypeCarriesTheUaaClient) {
  RawServer s([](const std::string&) { return RawServer::Reply(200, "{}"); });
  iam::Config config = iam::DefaultConfig(s.url(""));
  config.TokenEndpoint = s.url("/elsewhere");
  auto client = iam::NewClient(config, rest::NewClient());
  auto request =
      iam::RefreshTokenRequest("RT", {[](authentication::TokenRequest& r) {
                                 r.SetResponseType({authentication::kCloudIAMResponseType,
                                                    authentication::kUAAResponseType});
                               }});
  ASSERT_TRUE(client->GetToken(request).has_value());
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_TRUE(s.requests()[0].starts_with("POST /elsewhere HTTP/1.1\r\n"));
  EXPECT_EQ(RawServer::BodyOf(s.requests()[0]),
            "grant_type=refresh_token&refresh_token=RT&response_type=cloud_iam%2Cuaa"
            "&uaa_client_id=cf&uaa_client_secret=");
}

TEST(TokenRequestTest, FormAndOptions) {
  auto request = iam::RefreshTokenRequest(
      "RT", {[](authentication::TokenRequest& r) { r.SetTokenParam("refresh_token", "first"); },
             [](authentication::TokenRequest& r) { r.SetTokenParam("refresh_token", "second"); },
             [](authentication::TokenRequest& r) { r.SetTokenParam("grant_type", "override"); }});
  EXPECT_EQ(request.GrantType().String(), "refresh_token");
  rest::Values form;
  request.SetValue(form);
  // Options apply in order; a parameter named like a field replaces it.
  EXPECT_EQ(form, (rest::Values{{"grant_type", {"override"}},
                                {"refresh_token", {"second"}},
                                {"response_type", {""}}}));
  request.SetResponseType({authentication::ResponseType{"a"}, authentication::ResponseType{"b"}});
  request.SetValue(form);
  EXPECT_EQ(form["response_type"], std::vector<std::string>{"a,b"});
}

TEST(UnixTimeTest, ReadsWholeSecondsOnly) {
  using nlohmann::ordered_json;
  const std::pair<ordered_json, std::int64_t> good[] = {
      {ordered_json(nullptr), 0}, {ordered_json(1583334127), 1583334127}, {ordered_json(-5), -5}};
  for (const auto& [json, seconds] : good) {
    auto t = types::UnixTime::FromJSON(json);
    ASSERT_TRUE(t.has_value()) << json.dump();
    EXPECT_EQ(t->Unix(), seconds);
    EXPECT_EQ(t->ToJSON().dump(), std::to_string(seconds));
  }
  const std::pair<ordered_json, const char*> bad[] = {
      {ordered_json("1583334127"), "json: cannot unmarshal string into Go value of type int64"},
      {ordered_json(1.5), "json: cannot unmarshal number 1.5 into Go value of type int64"},
      {ordered_json(true), "json: cannot unmarshal bool into Go value of type int64"},
  };
  for (const auto& [json, text] : bad) {
    auto t = types::UnixTime::FromJSON(json);
    ASSERT_FALSE(t.has_value()) << json.dump();
    EXPECT_EQ(t.error().message, text);
  }
}

}  // namespace
