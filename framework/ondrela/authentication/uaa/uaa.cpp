/*
 * Talks to the UAA token service: it exchanges token requests, trades an identity-service token
 * for a UAA token, and ends that link again. GetToken builds the form, posts it and decodes the
 * reply with ReadToken; ConnectToIAM only prepares a request and goes through GetToken. Failures
 * of both GetToken and DisconnectIAM pass through handleError, which reads the "error" and
 * "error_description" fields of the reply.
 */
#include "framework/ondrela/authentication/uaa/uaa.h"

#include <utility>

#include "framework/common/gojson/gojson.h"
#include "framework/common/types/unix_time.h"
#include "framework/ondrela/authentication/records.h"

namespace uaa {
namespace {

using authentication::TokenRequest;

veyra::Result<> ReadToken(const nlohmann::ordered_json& v, Token& t) {
  AUTH_TRY(authentication::RequireObject(v, "uaa.TokenResponse"));
  if (v.is_null()) return {};
  AUTH_TRY(gojson::ReadString(v, "access_token", t.AccessToken));
  AUTH_TRY(gojson::ReadString(v, "refresh_token", t.RefreshToken));
  AUTH_TRY(gojson::ReadString(v, "token_type", t.TokenType));
  AUTH_TRY(gojson::ReadString(v, "scope", t.Scope));
  if (const auto* expires = gojson::Field(v, "expires_in")) {
    auto when = types::UnixTime::FromJSON(*expires);
    if (!when) return std::unexpected(when.error());
    t.Expiry = when->Time();
  }
  return {};
}

// Failure replies that name a UAA error become the typed errors; others pass unchanged.
veyra::Error handleError(const rest::Outcome& outcome) {
  if (!outcome.errorResponse) return *outcome.error;
  const rest::ErrorResponse& response = *outcome.errorResponse;
  std::string code, description;
  auto parsed = gojson::Parse(response.Message);
  // The checks run left to right, so the parsed value is touched only after parsing succeeded. A
  // body of another shape keeps the original error.
  if (!parsed || !authentication::RequireObject(*parsed, "uaa.APIError") || parsed->is_null() ||
      !gojson::ReadString(*parsed, "error", code) ||
      !gojson::ReadString(*parsed, "error_description", description)) {
    return *outcome.error;
  }
  if (code == "invalid-token") return authentication::InvalidTokenError{description}.ToError();
  if (code == "invalid_grant") return authentication::InvalidGrantTypeError{description}.ToError();
  // A named error without a type of its own keeps its code and the reply's status; a reply with an
  // empty code falls through to the original error.
  if (!code.empty()) {
    return authentication::ServerError{response.StatusCode, code, description}.ToError();
  }
  return *outcome.error;
}

class client : public Interface {
 public:
  client(Config config, rest::Client rest) : config_(std::move(config)), rest_(std::move(rest)) {}

  veyra::Result<Token> GetToken(const TokenRequest& request) override {
    rest::Values form;
    request.SetValue(form);
    // SetValue has already written an empty "response_type" in this case, so it is replaced here,
    // after that call.
    if (request.ResponseTypes().empty()) {
      form["response_type"] = {authentication::kUAAResponseType.String()};
    }
    rest::Request req = rest::PostRequest(config_.UAAEndpoint + "/oauth/token")
                            .Set("Authorization", authentication::BasicAuthorization(
                                                      config_.ClientID, config_.ClientSecret))
                            .Field("scope", "");
    authentication::AddFields(req, form);

    Token token;
    const auto result =
        rest::Target::JSON([&](const nlohmann::ordered_json& v) { return ReadToken(v, token); });
    auto out = rest_.Do(req, &result);
    if (!out.ok()) return std::unexpected(handleError(out));
    return token;
  }

  veyra::Result<Token> ConnectToIAM(const std::string& iamAccessToken) override {
    // No response types are set, so GetToken asks for "uaa".
    TokenRequest request(authentication::kIAMTokenGrantType);
    request.SetTokenParam("iam_token", iamAccessToken);
    return GetToken(request);
  }

  veyra::Result<> DisconnectIAM(const std::string& uaaToken) override {
    // The token is sent unchanged as the header value, so any scheme prefix must already be part
    // of it. No target is passed because nothing in a successful reply is needed.
    auto out = rest_.Do(rest::PostRequest(config_.UAAEndpoint + "/oauth/token/disconnect")
                            .Set("Authorization", uaaToken));
    if (!out.ok()) return std::unexpected(handleError(out));
    return {};
  }

 private:
  Config config_;
  rest::Client rest_;
};

}  // namespace

std::unique_ptr<Interface> NewClient(Config config, rest::Client client) {
  // As the parameter client hides the class, the type has to be named with class.
  return std::make_unique<class client>(std::move(config), std::move(client));
}

authentication::TokenRequest RefreshTokenRequest(
    std::string refreshToken, const std::vector<authentication::TokenOption>& options) {
  return authentication::NewRefreshTokenRequest(std::move(refreshToken), options);
}

}  // namespace uaa
