// The client's operations on a key's policies.
#include "veyra-client/client.h"

namespace vy {
namespace {

veyra::Result<Policy> FirstPolicy(const Policies& policies) {
  if (!policies.PolicyList || policies.PolicyList->empty()) {
    return veyra::Fail("the service returned no policy");
  }
  return policies.PolicyList->front();
}

}  // namespace

veyra::Result<Policy> API::GetPolicy(const Context& ctx, std::string_view id) {
  Policies reply;
  auto sent = doPolicyHTTPRequest(
      ctx, Repeat::kIdempotent, "GET", "keys", id, "policies", nullptr, nullptr, nullptr,
      [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  return FirstPolicy(reply);
}

veyra::Result<Policy> API::SetPolicy(const Context& ctx, std::string_view id, PreferReturn prefer,
                                     std::int32_t rotation_interval) {
  auto headers = PreferHeader(prefer);
  if (!headers) return std::unexpected(headers.error());
  Policy policy;
  policy.Type = std::string(kPolicyMediaType);
  policy.Rotation.Interval = rotation_interval;
  Policies envelope;
  // The service expects the key media type as the collection type here.
  envelope.Metadata.CollectionType = std::string(kKeyMediaType);
  envelope.Metadata.NumberOfPolicies = 1;
  envelope.PolicyList = std::vector<Policy>{std::move(policy)};
  auto body = ToJSON(envelope);
  if (!body) return std::unexpected(body.error());
  Policies reply;
  // The whole policy is sent: a second one sets what the first set.
  auto sent = doPolicyHTTPRequest(
      ctx, Repeat::kIdempotent, "PUT", "keys", id, "policies", nullptr, &*headers, &*body,
      [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  return FirstPolicy(reply);
}

}  // namespace vy
