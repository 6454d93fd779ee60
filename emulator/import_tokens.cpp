/*
 * Makes and hands out the import token stored with each instance. CreateToken checks the settings
 * and makes the secrets before it takes the state's lock, then replaces the stored token and
 * persists it. GetToken spends one retrieval for each token it returns. The private key stays in
 * the state, where the secure import of a key uses it; neither reply carries it.
 */
#include "emulator/import_tokens.h"

#include <functional>

#include "emulator/crypto.h"
#include "emulator/errors.h"
#include "framework/common/base64.h"

namespace emulator {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr long long kDefaultExpiration = 600;
constexpr long long kMinExpiration = 300;
constexpr long long kMaxExpiration = 86400;
constexpr long long kDefaultRetrievals = 1;
constexpr long long kMaxRetrievals = 500;
constexpr std::size_t kNonceSize = 16;

// A whole-number member within its range; absent or 0 (which the plugin leaves out) is the default.
Checked<long long> Setting(const Json& body, const char* name, long long fallback, long long min,
                           long long max) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return fallback;
  // The JSON library counts 600.0 as floating point, so it is refused just like the text "600".
  if (!it->is_number_integer())
    return Refuse(400, std::string("\"") + name + "\" must be a whole number");
  long long value = it->get<long long>();
  // This must come before the range test, which would refuse 0 as below the minimum.
  if (value == 0) return fallback;
  if (value < min || value > max) {
    return Refuse(400, std::string("\"") + name + "\" must be from " + std::to_string(min) +
                           " to " + std::to_string(max));
  }
  return value;
}

void CreateToken(Context& ctx, const httplib::Request& req, httplib::Response& res,
                 const Caller& caller) {
  // An empty request body counts as {}, so both settings take their defaults.
  std::optional<Json> body = Json::object();
  if (!req.body.empty()) body = JsonBody(req, res);
  if (!body) return;
  auto expiration =
      Setting(*body, "expiration", kDefaultExpiration, kMinExpiration, kMaxExpiration);
  if (!expiration) return ServiceError(res, expiration.error());
  auto retrievals = Setting(*body, "maxAllowedRetrievals", kDefaultRetrievals, 1, kMaxRetrievals);
  if (!retrievals) return ServiceError(res, retrievals.error());

  // Key generation takes a while; other requests go on meanwhile.
  auto pair = ctx.ImportTokenKeys();
  auto nonce = RandomBytes(kNonceSize);
  auto id = NewUuid();
  // Nothing has been stored yet, so a failure leaves the instance's present token usable.
  if (!pair || !nonce || !id) return ServiceError(res, 500, "The import token cannot be made");

  std::lock_guard lock(ctx.state().mu);
  Time now = ctx.Now();
  // The retrieval count appears twice because the budget and what is left of it start equal;
  // Setting caps it at 500, so the casts lose nothing.
  ImportToken token{*id,
                    now,
                    now + std::chrono::seconds(*expiration),
                    static_cast<int>(*retrievals),
                    static_cast<int>(*retrievals),
                    pair->private_pem,
                    pair->public_pem,
                    *nonce};
  // One token per instance: a new one replaces the old.
  ctx.state().instances[caller.instance].import_token = token;
  ctx.Persist();
  SendJson(res, 200,
           OrderedJson{{"id", token.id},
                       {"creationDate", FormatTime(token.created)},
                       {"expirationDate", FormatTime(token.expires)},
                       {"maxAllowedRetrievals", token.max_retrievals},
                       {"remainingRetrievals", token.remaining_retrievals}});
}

void GetToken(Context& ctx, const httplib::Request&, httplib::Response& res, const Caller& caller) {
  std::lock_guard lock(ctx.state().mu);
  auto& slot = ctx.state().instances[caller.instance].import_token;
  if (!slot) return ServiceError(res, 404, "No import token exists for this instance");
  ImportToken& token = *slot;
  // The end is exclusive: a token made at 12:00:00 for 600 seconds is refused from 12:10:00 on.
  if (token.expires <= ctx.Now()) return ServiceError(res, 422, "The import token has expired");
  if (token.remaining_retrievals <= 0) {
    return ServiceError(res, 422, "The import token has no retrievals left");
  }
  // The reference reaches the stored token, so the spent retrieval is persisted before the reply.
  // With the default budget of 1, a second GET gets 422.
  --token.remaining_retrievals;
  ctx.Persist();
  SendJson(res, 200,
           OrderedJson{{"id", token.id},
                       {"creationDate", FormatTime(token.created)},
                       {"expirationDate", FormatTime(token.expires)},
                       {"payload", b64::EncodeStd(token.public_pem)},
                       {"nonce", b64::EncodeStd(token.nonce)}});
}

}  // namespace

void RegisterImportTokenRoutes(httplib::Server& server, Context& ctx) {
  using namespace std::placeholders;
  // std::bind copies its arguments, so std::ref is needed to share the one Context, which must
  // outlive the server's use of these handlers.
  server.Post("/api/v2/import_token",
              ctx.Service(std::bind(CreateToken, std::ref(ctx), _1, _2, _3)));
  server.Get("/api/v2/import_token", ctx.Service(std::bind(GetToken, std::ref(ctx), _1, _2, _3)));
}

}  // namespace emulator
