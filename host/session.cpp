#include "host/session.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "framework/ondrela/authentication/iam.h"
#include "framework/ondrela/configuration/config_helpers.h"
#include "framework/ondrela/configuration/core_config/repository.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "framework/ondrela/env.h"

namespace host {
namespace {

// The grant with which the token service exchanges an API key.
constexpr const char* kApiKeyGrantType = "urn:zor:params:oauth:grant-type:apikey";

// The host configuration with its load and save errors collected instead of ending the
// process: the host checks them after each step and stops before writing over a file it
// could not read.
class Session {
 public:
  Session()
      : config_(core_config::NewCoreConfig([this](const veyra::Error& e) {
          if (!error_) error_ = e;
        })) {}

  core_config::ReadWriter& config() { return *config_; }

  /// The first load or save error so far, as the user sees it.
  veyra::Result<> Check() const {
    if (error_) return veyra::Fail("configuration error: " + error_->message);
    return {};
  }

 private:
  std::optional<veyra::Error> error_;
  std::unique_ptr<core_config::ReadWriter> config_;
};

bool IsLoopbackHost(std::string_view rest) {
  // `rest` is what follows "http://": host[:port][/path]
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (rest.starts_with(host)) {
      std::string_view after = rest.substr(host.size());
      if (after.empty() || after[0] == ':' || after[0] == '/') return true;
    }
  }
  return false;
}

}  // namespace

veyra::Result<std::string> NormalizeEndpoint(const std::string& endpoint) {
  std::string url = endpoint;
  while (!url.empty() && url.back() == '/') url.pop_back();
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  if (url.starts_with(kHttps) && url.size() > kHttps.size()) return url;
  if (url.starts_with(kHttp) && url.size() > kHttp.size()) {
    if (IsLoopbackHost(std::string_view(url).substr(kHttp.size()))) return url;
    return veyra::Fail(fmt::format(
        "the token service at {} must be reached over https (plain http only on this machine)",
        url));
  }
  return veyra::Fail(
      fmt::format("the token service endpoint '{}' is not an http(s) URL", endpoint));
}

veyra::Result<LoginSummary> Login(const LoginRequest& request) {
  auto endpoint = NormalizeEndpoint(request.endpoint);
  if (!endpoint) return std::unexpected(endpoint.error());
  if (request.apiKey.empty()) return veyra::Fail("the API key is empty");

  // The plugin's token refresh takes the same lock: a login never interleaves with one.
  auto lock = configuration::LockSession(config_helpers::ConfigFilePath());
  if (!lock) return std::unexpected(lock.error());
  Session session;
  (void)session.config().IAMEndpoint();  // loads the file, or creates it when missing
  if (auto ok = session.Check(); !ok) return std::unexpected(ok.error());

  authentication::TokenRequest tokenRequest(authentication::GrantType{kApiKeyGrantType});
  tokenRequest.SetTokenParam("apikey", request.apiKey);
  rest::Client rest = rest::NewClient();
  rest.HTTPClient->timeout = ondrela::HTTPTimeLimit();
  auto client = iam::NewClient(iam::DefaultConfig(*endpoint), std::move(rest));
  auto token = client->GetToken(tokenRequest);
  if (!token) return veyra::Fail("login failed: " + token.error().message);
  if (token->AccessToken.empty() || token->RefreshToken.empty()) {
    return veyra::Fail("login failed: the token service sent no access or refresh token");
  }

  core_config::ReadWriter& config = session.config();
  // Record writes first: they rewrite the whole record; the token writes after them only
  // replace their own keys.
  config.SetIAMEndpoint(*endpoint);
  if (!request.region.empty()) config.SetRegion(models::Region{"", request.region});
  std::string type = token->TokenType.empty() ? "Bearer" : token->TokenType;
  config.SetIAMToken(type + " " + token->AccessToken);
  config.SetIAMRefreshToken(token->RefreshToken);
  if (auto ok = session.Check(); !ok) return std::unexpected(ok.error());

  core_config::IAMTokenInfo claims = core_config::NewIAMTokenInfo(token->AccessToken);
  return LoginSummary{*endpoint, claims.UserEmail.empty() ? claims.Subject : claims.UserEmail,
                      config.CurrentRegion().Name};
}

veyra::Result<> Logout() {
  auto lock = configuration::LockSession(config_helpers::ConfigFilePath());
  if (!lock) return std::unexpected(lock.error());
  Session session;
  // Both records are read first, so that neither file is rewritten when one cannot be read.
  (void)session.config().IAMToken();
  (void)session.config().CFConfig().UAAToken();
  if (auto ok = session.Check(); !ok) return ok;
  session.config().ClearSession();
  return session.Check();
}

}  // namespace host
