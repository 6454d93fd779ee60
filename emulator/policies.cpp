/*
 * Reads and replaces the rotation policy of one key. Both handlers look the key up in the caller's
 * instance with the state's lock held, and both answer with the same collection of no or one
 * policy. A PUT first checks its body without the lock, then creates or updates the policy in
 * place and persists the state before it replies.
 */
#include "emulator/policies.h"

#include <functional>

#include "emulator/errors.h"
#include "emulator/keys.h"

namespace emulator {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Both bounds are inclusive. The refusal in RequestedInterval spells them out as 1 and 12, so its
// text must change with them.
constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 12;

// Call with the state's lock held, as it reads the key's fields. A key without a policy gives an
// empty "resources" and a total of 0, not an error.
OrderedJson PolicyCollection(const Context& ctx, const Caller& caller, const Key& key) {
  OrderedJson resources = OrderedJson::array();
  if (key.policy) {
    const RotationPolicy& p = *key.policy;
    // "lastIpdateDate" is the member the plugin's policy record reads its update time from.
    resources.push_back({{"type", kPolicyMediaType},
                         {"createdBy", p.created_by},
                         {"creationDate", FormatTime(p.created)},
                         {"crn", KeyCrn(ctx, caller.instance, key)},
                         {"lastIpdateDate", FormatTime(p.updated)},
                         {"updatedBy", p.updated_by},
                         {"rotation", {{"interval_month", p.interval_month}}}});
  }
  OrderedJson body = {
      {"metadata", {{"collectionType", kPolicyMediaType}, {"collectionTotal", resources.size()}}}};
  // Moved only after the total above has been taken from its size.
  body["resources"] = std::move(resources);
  return body;
}

Checked<int> RequestedInterval(const Json& body) {
  auto resources = body.find("resources");
  // The size is checked before element 0 is touched, because indexing past the end of a const
  // array is undefined.
  if (resources == body.end() || !resources->is_array() || resources->size() != 1 ||
      !(*resources)[0].is_object()) {
    return Refuse(400, "\"resources\" must hold exactly one policy");
  }
  const Json& policy = (*resources)[0];
  // "type" may be left out, but when present it must be exactly the policy media type.
  if (auto type = policy.find("type");
      type != policy.end() &&
      !(type->is_string() && type->get<std::string>() == kPolicyMediaType)) {
    return Refuse(400, "\"type\" must be " + std::string(kPolicyMediaType));
  }
  auto rotation = policy.find("rotation");
  // Only a JSON integer passes: 3 is accepted, 3.0 and "3" are refused.
  if (rotation == policy.end() || !rotation->is_object() || !rotation->contains("interval_month") ||
      !(*rotation)["interval_month"].is_number_integer()) {
    return Refuse(400, "The policy needs \"rotation\" with a whole number \"interval_month\"");
  }
  // Read in 64 bits so that the range check sees the real number: 4294967297 cut down to 32 bits
  // would be 1 and pass.
  auto interval = (*rotation)["interval_month"].get<long long>();
  if (interval < kMinInterval || interval > kMaxInterval) {
    return Refuse(
        400, "The rotation interval must be from 1 to 12 months, not " + std::to_string(interval));
  }
  return static_cast<int>(interval);
}

void GetPolicy(Context& ctx, const httplib::Request& req, httplib::Response& res,
               const Caller& caller) {
  // Held until the reply is built, because `key` points into the shared state.
  std::lock_guard lock(ctx.state().mu);
  auto key = FindKey(ctx, caller, req.matches[1]);
  if (!key) return ServiceError(res, key.error());
  SendJson(res, 200, PolicyCollection(ctx, caller, **key));
}

void PutPolicy(Context& ctx, const httplib::Request& req, httplib::Response& res,
               const Caller& caller) {
  auto body = JsonBody(req, res);
  if (!body) return;
  // Checked before the key is looked up, so a bad body for an unknown key is refused with 400, not
  // 404.
  auto interval = RequestedInterval(*body);
  if (!interval) return ServiceError(res, interval.error());
  std::lock_guard lock(ctx.state().mu);
  auto key = FindKey(ctx, caller, req.matches[1]);
  if (!key) return ServiceError(res, key.error());
  Key& k = **key;
  if (k.extractable) return ServiceError(res, 422, "Rotation policies are only for root keys");
  Time now = ctx.Now();
  // Only the first PUT sets the creator and creation time; later ones keep them. The 0 and the
  // empty update fields are filled in just below, and the shared `now` makes both dates of a new
  // policy equal.
  if (!k.policy) k.policy = RotationPolicy{0, caller.iam_id, now, {}, {}};
  k.policy->interval_month = *interval;
  k.policy->updated_by = caller.iam_id;
  k.policy->updated = now;
  ctx.Persist();
  // The policy comes back whatever "Prefer" asks: the plugin asks for the minimal return and
  // still shows the policy it set.
  SendJson(res, 200, PolicyCollection(ctx, caller, k));
}

}  // namespace

void RegisterPolicyRoutes(httplib::Server& server, Context& ctx) {
  using namespace std::placeholders;
  // The group matches one path segment, the key ID that the handlers read as matches[1]. std::bind
  // copies its arguments, hence std::ref; `ctx` must outlive the server.
  server.Get("/api/v2/keys/([^/]+)/policies",
             ctx.Service(std::bind(GetPolicy, std::ref(ctx), _1, _2, _3)));
  server.Put("/api/v2/keys/([^/]+)/policies",
             ctx.Service(std::bind(PutPolicy, std::ref(ctx), _1, _2, _3)));
}

}  // namespace emulator
