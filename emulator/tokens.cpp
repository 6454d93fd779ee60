/*
 * Answers the token endpoint and checks the tokens it hands out. A form post is sorted by grant
 * type, its credentials are checked, and both accepted paths end in one routine that issues a
 * signed access token together with a new refresh token. Access tokens are not stored: they are
 * verified by recomputing their signature with the signing key. Refresh tokens are remembered by
 * digest and expiry, and an exchange removes the one presented. The state's lock is taken by the
 * request handler and the start-up step, not by the helpers, which rely on their caller holding
 * it.
 */
#include "emulator/tokens.h"

#include <openssl/sha.h>

#include <string>

#include "emulator/crypto.h"
#include "emulator/errors.h"
#include "framework/common/base64.h"
#include "framework/common/text/text.h"

namespace emulator {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kRefreshGrant = "refresh_token";
constexpr std::size_t kRefreshTokenBytes = 32;

// Refresh tokens are kept as SHA-256 digests, so the state file holds no usable token.
std::string Digest(std::string_view token) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), out);
  // The length is passed explicitly because a digest is raw bytes and may contain zeros.
  return b64::EncodeRawURL(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

// Whole seconds since the epoch; the fraction is cut off, so 1000.7 s becomes 1000.
std::int64_t Seconds(Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Basic client authorization (RFC 7617) naming the configured client and secret.
bool ClientAuthorized(const Context& ctx, const std::string& header) {
  if (!text::HasPrefixFoldASCII(header, "Basic ")) return false;
  // Six is the length of "Basic ", which the prefix test has just confirmed, so the substring
  // cannot start past the end.
  auto decoded = b64::DecodeStd(std::string_view(header).substr(6));
  if (!decoded) return false;
  // The whole decoded text is compared with "id:secret", so the header is never split at a colon
  // and either part may contain one.
  std::string expected = ctx.options().client_id + ":" + ctx.options().client_secret;
  return ConstantTimeEqual(*decoded, expected);
}

bool KnownApiKey(const Context& ctx, std::string_view key) {
  bool found = false;
  // The comparison stands to the left of || so that it runs for every configured key, even after a
  // match. The other way round, the loop would skip comparisons once one had succeeded.
  for (const auto& known : ctx.options().api_keys) found = ConstantTimeEqual(known, key) || found;
  return found;
}

// A new refresh token, remembered until its lifetime ends. Call with the state's lock held.
veyra::Result<std::string> NewRefreshToken(Context& ctx) {
  auto bytes = RandomBytes(kRefreshTokenBytes);
  if (!bytes) return std::unexpected(bytes.error());
  std::string token = b64::EncodeRawURL(*bytes);
  // The map is keyed by the digest, so a lookup must digest the presented token in the same way.
  // The plain token exists only in the reply.
  ctx.state().refresh_tokens[Digest(token)] = ctx.Now() + ctx.options().refresh_token_lifetime;
  return token;
}

// Forgets refresh tokens whose lifetime has ended. Call with the state's lock held.
void DropExpiredRefreshTokens(Context& ctx) {
  Time now = ctx.Now();
  // A token whose expiry equals the current time counts as expired, the same boundary
  // VerifyAccessToken uses.
  std::erase_if(ctx.state().refresh_tokens,
                [now](const auto& entry) { return entry.second <= now; });
}

// Shared end of both grants. Call with the state's lock held, after the credentials have been
// accepted.
void Grant(Context& ctx, httplib::Response& res, std::string_view grant_type) {
  // One instant for the token's claims and the reply's expiration, however long saving takes.
  const Time now = ctx.Now();
  auto access = IssueAccessToken(ctx, grant_type, now);
  // No refresh token is stored when the access token failed; the empty string is only a
  // placeholder, and the test below looks at `access` first.
  auto refresh = access ? NewRefreshToken(ctx) : veyra::Result<std::string>();
  if (!access || !refresh) {
    TokenError(res, 500, "ODNIM0500E", "The token could not be issued.");
    return;
  }
  // By now the state holds the new digest and lacks the tokens the caller dropped or spent, so one
  // call covers the whole exchange.
  ctx.Persist();
  // The bare count is sent as expires_in and added to epoch seconds, so the configured lifetime
  // has to be in seconds.
  auto lifetime = ctx.options().access_token_lifetime.count();
  SendJson(res, 200,
           OrderedJson{{"access_token", *access},
                       {"refresh_token", *refresh},
                       {"token_type", "Bearer"},
                       {"expires_in", lifetime},
                       {"expiration", Seconds(now) + lifetime},
                       {"scope", "openid"}});
}

void HandleToken(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  httplib::Params form;
  // Only the start is compared, so a charset after the media type is accepted. With another
  // content type the form stays empty and the request ends as a missing grant_type.
  if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    httplib::detail::parse_query_text(req.body, form);
  }
  // A missing field and an empty one both come back as an empty string, so the checks below treat
  // them alike.
  auto param = [&form](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  std::string grant_type = param("grant_type");
  std::string authorization = req.get_header_value("Authorization");

  if (grant_type == kRefreshGrant) {
    if (!ClientAuthorized(ctx, authorization)) {
      TokenError(res, 401, "ODNIM0101E", "Client authentication failed.",
                 "The request needs basic authorization with the platform's client ID and secret.");
      return;
    }
    std::string token = param("refresh_token");
    if (token.empty()) {
      TokenError(res, 400, "ODNIM0102E", "Missing parameter: refresh_token.");
      return;
    }
    std::lock_guard lock(ctx.state().mu);
    // Expired entries go first, so the erase below finds nothing for an unknown, a spent or an
    // expired token, and one error serves all three.
    DropExpiredRefreshTokens(ctx);
    // Each refresh token is good for one exchange: the reply carries its successor.
    if (ctx.state().refresh_tokens.erase(Digest(token)) == 0) {
      TokenError(res, 400, "ODNIM0407E", "Provided refresh token is invalid or has expired.");
      return;
    }
    Grant(ctx, res, grant_type);
    return;
  }

  if (grant_type == kApiKeyGrant) {
    // The key service client sends this grant without client authorization; a request that
    // does carry one must carry the right one.
    if (!authorization.empty() && !ClientAuthorized(ctx, authorization)) {
      TokenError(res, 401, "ODNIM0101E", "Client authentication failed.");
      return;
    }
    std::string key = param("apikey");
    if (key.empty()) {
      TokenError(res, 400, "ODNIM0102E", "Missing parameter: apikey.");
      return;
    }
    if (!KnownApiKey(ctx, key)) {
      TokenError(res, 400, "ODNIM0415E", "Provided API key could not be found.");
      return;
    }
    // The checks above read only the request and the options; the lock is needed from here on,
    // where the state changes.
    std::lock_guard lock(ctx.state().mu);
    DropExpiredRefreshTokens(ctx);
    Grant(ctx, res, grant_type);
    return;
  }

  TokenError(res, 400, "ODNIM0103E",
             grant_type.empty() ? "Missing parameter: grant_type." : "Unsupported grant type.");
}

}  // namespace

// The handler keeps a reference to `ctx`, which must therefore outlive the server's use of this
// route.
void RegisterTokenRoutes(httplib::Server& server, Context& ctx) {
  server.Post("/identity/token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (ctx.Misbehave(req, res)) return;
    HandleToken(ctx, req, res);
  });
}

// Run this after a saved state has been loaded, because loading replaces the state and would
// discard what is seeded here.
veyra::Result<void> PrepareTokenService(Context& ctx) {
  std::lock_guard lock(ctx.state().mu);
  // A key that came with the saved state is kept, so access tokens issued before a restart still
  // verify.
  if (ctx.state().signing_key.empty()) {
    auto key = RandomBytes(32);
    if (!key) return std::unexpected(key.error());
    ctx.state().signing_key = *key;
  }
  // Configured tokens are entered at each start with a full lifetime from now, replacing the
  // expiry of one already remembered.
  for (const auto& token : ctx.options().refresh_tokens) {
    ctx.state().refresh_tokens[Digest(token)] = ctx.Now() + ctx.options().refresh_token_lifetime;
  }
  return {};
}

veyra::Result<std::string> IssueAccessToken(Context& ctx, std::string_view grant_type, Time now) {
  const Identity& user = ctx.options().user;
  auto id = NewUuid();
  if (!id) return std::unexpected(id.error());
  OrderedJson account = {{"valid", true}, {"bss", user.account}};
  if (!user.uxs_account.empty()) account["uxs"] = user.uxs_account;
  OrderedJson claims = {
      {"iam_id", user.iam_id},     {"id", user.iam_id},
      {"realmid", "iam"},          {"jti", *id},
      {"identifier", user.iam_id}, {"name", user.name},
      {"email", user.email},       {"sub", user.email},
      {"sub_type", user.sub_type}, {"account", account},
      {"iat", Seconds(now)},       {"exp", Seconds(now + ctx.options().access_token_lifetime)},
      {"iss", "veyra-emulator"},   {"grant_type", grant_type},
      {"scope", "openid"},         {"client_id", ctx.options().client_id}};
  std::string header = b64::EncodeRawURL(R"({"alg":"HS256","typ":"JWT"})");
  // The signature covers the encoded text, not the JSON, so verification can work on the received
  // characters without serializing the claims again.
  std::string signed_part = header + "." + b64::EncodeRawURL(claims.dump());
  return signed_part + "." + b64::EncodeRawURL(HmacSha256(ctx.state().signing_key, signed_part));
}

// The signature is checked before the payload is decoded, so claims are read only from text signed
// with this key. The header's algorithm is not consulted; HMAC-SHA256 is used whatever it says.
veyra::Result<std::string> VerifyAccessToken(Context& ctx, std::string_view token) {
  auto last_dot = token.rfind('.');
  auto first_dot = token.find('.');
  // Equal positions mean a single dot. For "h.p.s" the dots are at 1 and 3, the signed part is
  // "h.p" and the payload "p".
  if (first_dot == std::string_view::npos || first_dot == last_dot) {
    return veyra::Fail("The access token is not a JWT");
  }
  auto signature = b64::DecodeRawURL(token.substr(last_dot + 1));
  std::string signed_part(token.substr(0, last_dot));
  if (!signature ||
      !ConstantTimeEqual(*signature, HmacSha256(ctx.state().signing_key, signed_part))) {
    return veyra::Fail("The access token was not issued by this token service");
  }
  auto payload = b64::DecodeRawURL(signed_part.substr(first_dot + 1));
  // Parsing is told not to throw: bad JSON gives a discarded value, which fails the is_object test
  // just like the null used for an undecodable payload.
  nlohmann::json claims =
      payload ? nlohmann::json::parse(*payload, nullptr, false) : nlohmann::json();
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) {
    return veyra::Fail("The access token has no valid claims");
  }
  if (claims["exp"].get<std::int64_t>() <= Seconds(ctx.Now())) {
    return veyra::Fail("The access token has expired");
  }
  // A valid token without a textual iam_id still succeeds, with an empty string.
  auto iam_id = claims.find("iam_id");
  return iam_id != claims.end() && iam_id->is_string() ? iam_id->get<std::string>() : std::string();
}

}  // namespace emulator
