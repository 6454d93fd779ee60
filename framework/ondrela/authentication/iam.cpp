/*
 * Trades a token request for a token with one POST to the identity service. GetToken turns the
 * request into form fields, adds the client credentials and lets ReadToken fill the result from
 * the reply's JSON. A failed call goes through handleError, which uses ReadAPIError to look for an
 * error code in the reply's body. DefaultConfig and NewClient supply the settings and the client,
 * whose class callers reach only through Interface.
 */
#include "framework/ondrela/authentication/iam.h"

#include <algorithm>

#include "framework/common/gojson/gojson.h"
#include "framework/common/system/seams.h"
#include "framework/ondrela/authentication/records.h"
#include "framework/ondrela/authentication/unix_time.h"

namespace iam {
namespace {

using authentication::TokenRequest;

// The secret that belongs to the client ID "od". It is a setting: deployments that issue
// another secret give it in the environment. Never printed or logged.
constexpr const char* kClientSecretVariable = "VY_IAM_CLIENT_SECRET";
constexpr const char* kDefaultClientSecret = "od";

// AUTH_TRY leaves at the first field that fails, so t may be partly filled when this returns an
// error. A JSON null succeeds and leaves t as it was.
veyra::Result<> ReadToken(const nlohmann::ordered_json& v, Token& t) {
  AUTH_TRY(authentication::RequireObject(v, "iam.TokenResponse"));
  if (v.is_null()) return {};
  AUTH_TRY(gojson::ReadString(v, "access_token", t.AccessToken));
  AUTH_TRY(gojson::ReadString(v, "refresh_token", t.RefreshToken));
  AUTH_TRY(gojson::ReadString(v, "token_type", t.TokenType));
  AUTH_TRY(gojson::ReadString(v, "scope", t.Scope));
  // Without this key Expiry keeps its default, the epoch; a null value gives the epoch too,
  // because UnixTime reads null as 0. A value of 1700000000 becomes 2023-11-14 22:13:20 UTC.
  if (const auto* expiration = gojson::Field(v, "expiration")) {
    auto when = types::UnixTime::FromJSON(*expiration);
    if (!when) return std::unexpected(when.error());
    t.Expiry = when->Time();
  }
  AUTH_TRY(gojson::ReadString(v, "uaa_token", t.UAAToken));
  AUTH_TRY(gojson::ReadString(v, "uaa_refresh_token", t.UAARefreshToken));
  // std::int64_t may be long rather than long long, and a long long reference cannot bind to a
  // long, so the number passes through a local.
  long long uxs = t.UXSUserID;
  AUTH_TRY(gojson::ReadInt(v, "uxs_user_id", uxs));
  t.UXSUserID = uxs;
  AUTH_TRY(gojson::ReadString(v, "uxs_token", t.UXSToken));
  return {};
}

veyra::Result<> ReadAPIError(const nlohmann::ordered_json& v, APIError& e) {
  AUTH_TRY(authentication::RequireObject(v, "iam.APIError"));
  if (v.is_null()) return {};
  AUTH_TRY(gojson::ReadString(v, "errorCode", e.ErrorCode));
  AUTH_TRY(gojson::ReadString(v, "errorMessage", e.ErrorMessage));
  AUTH_TRY(gojson::ReadString(v, "errorDetails", e.ErrorDetails));
  // A value that is neither null nor an object, such as a string, fails the whole read, and
  // handleError then falls back to the untyped error.
  if (const auto* req = gojson::Field(v, "requirements"); req != nullptr && !req->is_null()) {
    AUTH_TRY(authentication::RequireObject(*req, "iam.Requirement"));
    AUTH_TRY(gojson::ReadString(*req, "code", e.Requirements.ErrorCode));
    AUTH_TRY(gojson::ReadString(*req, "error", e.Requirements.ErrorMessage));
  }
  return {};
}

// A failure of the REST helper as the caller should see it: failure replies that name an
// identity-service error code become the typed errors; everything else passes unchanged.
veyra::Error handleError(const rest::Outcome& outcome) {
  if (!outcome.errorResponse) return *outcome.error;
  const rest::ErrorResponse& response = *outcome.errorResponse;
  APIError api;
  auto parsed = gojson::Parse(response.Message);
  // A body that is not JSON, has the wrong shape or carries no code keeps the REST helper's own
  // error. The parse result must be tested first, since *parsed is valid only after success.
  if (!parsed || !ReadAPIError(*parsed, api) || api.ErrorCode.empty()) return *outcome.error;
  // With errorMessage "m" and an empty errorDetails the description is "m"; non-empty details win.
  const std::string& description = api.ErrorDetails.empty() ? api.ErrorMessage : api.ErrorDetails;
  // This code reports the nested requirements' code and message, so the description plays no part
  // here.
  if (api.ErrorCode == "ODNIM0400E") {
    return authentication::ExternalAuthenticationError{api.Requirements.ErrorCode,
                                                       api.Requirements.ErrorMessage}
        .ToError();
  }
  if (api.ErrorCode == "ODNIM0407E") {
    return authentication::InvalidTokenError{description}.ToError();
  }
  return authentication::ServerError{response.StatusCode, api.ErrorCode, description}.ToError();
}

class Client : public Interface {
 public:
  Client(Config config, rest::Client rest) : config_(std::move(config)), rest_(std::move(rest)) {}

  veyra::Result<Token> GetToken(const TokenRequest& request) override {
    rest::Values form;
    request.SetValue(form);
    const auto& types = request.ResponseTypes();
    // The types {cloud_iam, uaa} give response_type "cloud_iam,uaa" and, through this branch, the
    // two UAA fields. They are set after SetValue, so they replace request parameters of the same
    // names.
    if (std::find(types.begin(), types.end(), authentication::kUAAResponseType) != types.end()) {
      form["uaa_client_id"] = {config_.UAAClientID};
      form["uaa_client_secret"] = {config_.UAAClientSecret};
    }
    if (types.empty()) form["response_type"] = {authentication::kCloudIAMResponseType.String()};

    const std::string target = config_.TokenEndpoint.empty()
                                   ? TokenEndpointOf(config_.IAMEndpoint)
                                   : config_.TokenEndpoint;
    rest::Request req = rest::PostRequest(target).Set(
        "Authorization",
        authentication::BasicAuthorization(config_.ClientID, config_.ClientSecret));
    authentication::AddFields(req, form);

    Token token;
    // The lambda writes into token by reference while Do runs, so token and result must both
    // outlive that call.
    const auto result =
        rest::Target::JSON([&](const nlohmann::ordered_json& v) { return ReadToken(v, token); });
    auto out = rest_.Do(req, &result);
    if (!out.ok()) return std::unexpected(handleError(out));
    return token;
  }

 private:
  Config config_;
  rest::Client rest_;
};

}  // namespace

std::string TokenEndpointOf(std::string_view endpoint) {
  return std::string(endpoint) + "/identity/token";
}

Config DefaultConfig(std::string_view endpoint) {
  std::string secret = sys::Getenv(kClientSecretVariable);
  if (secret.empty()) secret = kDefaultClientSecret;
  Config config;
  config.IAMEndpoint = std::string(endpoint);
  // GetToken prefers a non-empty TokenEndpoint, so changing IAMEndpoint later has no effect on
  // where requests go unless this field is changed or cleared too.
  config.TokenEndpoint = TokenEndpointOf(endpoint);
  config.ClientID = "od";
  config.ClientSecret = std::move(secret);
  config.UAAClientID = "cf";
  config.UAAClientSecret = "";
  return config;
}

std::unique_ptr<Interface> NewClient(Config config, rest::Client client) {
  return std::make_unique<Client>(std::move(config), std::move(client));
}

authentication::TokenRequest RefreshTokenRequest(
    std::string refreshToken, const std::vector<authentication::TokenOption>& options) {
  return authentication::NewRefreshTokenRequest(std::move(refreshToken), options);
}

}  // namespace iam
