/*
 * Converts a policy and the policy collection between records and ordered JSON. Writing builds the
 * resources list from single policies and stops at the first time that cannot be expressed.
 * Reading gives each nested object its own FieldReader and passes its first error up to the
 * enclosing one, so the rest of the record is still filled before Done reports the failure.
 */
#include "veyra-client/policy.h"

#include <fmt/format.h>

#include "veyra-client/json_fields.h"

namespace vy {
namespace {

// `record` is the path used in error texts for the nested object: "Policies.resources" becomes
// "Policies.resources.rotation". It should match the name that `in` was built with.
void ReadPolicyFields(FieldReader& in, Policy& policy, std::string_view record) {
  in.Text("type", policy.Type);
  in.Text("createdBy", policy.CreatedBy);
  in.Time("creationDate", policy.CreatedAt);
  in.Text("crn", policy.CRN);
  in.Time("lastIpdateDate", policy.UpdatedAt);
  in.Text("updatedBy", policy.UpdatedBy);
  // An absent or null rotation leaves the interval as it was, which is 0 for a new policy.
  if (const gojson::Ordered* rotation = in.Object("rotation", "vy.Rotation")) {
    FieldReader rot(*rotation, std::string(record) + ".rotation");
    rot.Int32("interval_month", policy.Rotation.Interval);
    in.Note(rot.Done());
  }
}

}  // namespace

veyra::Result<gojson::Ordered> ToJSON(const Policy& policy) {
  gojson::Ordered out = gojson::Ordered::object();
  if (!policy.Type.empty()) out["type"] = policy.Type;
  if (!policy.CreatedBy.empty()) out["createdBy"] = policy.CreatedBy;
  if (policy.CreatedAt) {
    auto when = TimeText(*policy.CreatedAt);
    // A time outside the years 0..9999 fails the whole policy, and through it the collection.
    if (!when) return std::unexpected(when.error());
    out["creationDate"] = *when;
  }
  if (!policy.CRN.empty()) out["crn"] = policy.CRN;
  if (policy.UpdatedAt) {
    auto when = TimeText(*policy.UpdatedAt);
    if (!when) return std::unexpected(when.error());
    out["lastIpdateDate"] = *when;
  }
  if (!policy.UpdatedBy.empty()) out["updatedBy"] = policy.UpdatedBy;
  // Written without a condition, so an interval of 0 appears as {"interval_month": 0}, while empty
  // texts are left out.
  gojson::Ordered rotation = gojson::Ordered::object();
  rotation["interval_month"] = policy.Rotation.Interval;
  out["rotation"] = std::move(rotation);
  return out;
}

veyra::Result<gojson::Ordered> ToJSON(const Policies& policies) {
  // Starts as null and becomes an array only when there is a list, so an empty list is written as
  // [].
  gojson::Ordered list(nullptr);
  if (policies.PolicyList) {
    list = gojson::Ordered::array();
    for (const Policy& policy : *policies.PolicyList) {
      auto one = ToJSON(policy);
      if (!one) return one;
      list.push_back(std::move(*one));
    }
  }
  gojson::Ordered metadata = gojson::Ordered::object();
  metadata["collectionType"] = policies.Metadata.CollectionType;
  // Taken from the record as it stands; whoever fills PolicyList has to set the count too.
  metadata["collectionTotal"] = policies.Metadata.NumberOfPolicies;
  gojson::Ordered out = gojson::Ordered::object();
  out["metadata"] = std::move(metadata);
  out["resources"] = std::move(list);
  return out;
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Policy& policy) {
  if (auto ok = ExpectObject(value, "vy.Policy"); !ok) return ok;
  if (value.is_null()) return {};
  FieldReader in(value, "Policy");
  ReadPolicyFields(in, policy, "Policy");
  return in.Done();
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Policies& policies) {
  if (auto ok = ExpectObject(value, "vy.Policies"); !ok) return ok;
  if (value.is_null()) return {};
  FieldReader in(value, "Policies");
  if (const gojson::Ordered* metadata = in.Object("metadata", "vy.PoliciesMetadata")) {
    FieldReader meta(*metadata, "Policies.metadata");
    meta.Text("collectionType", policies.Metadata.CollectionType);
    meta.Int32("collectionTotal", policies.Metadata.NumberOfPolicies);
    in.Note(meta.Done());
  }
  bool null = false;
  const gojson::Ordered* resources = in.Array("resources", "[]vy.Policy", &null);
  // Only an explicit null clears the list; an absent member leaves the caller's list in place.
  if (null) policies.PolicyList.reset();
  if (resources != nullptr) {
    // Starts an empty list, so the array replaces earlier policies and is not appended to them.
    policies.PolicyList.emplace();
    for (const auto& item : *resources) {
      Policy policy;
      if (item.is_object()) {
        FieldReader one(item, "Policies.resources");
        ReadPolicyFields(one, policy, "Policies.resources");
        in.Note(one.Done());
      } else if (!item.is_null()) {
        in.Note(veyra::Error{fmt::format("json: cannot unmarshal {} into Go struct field "
                                         "Policies.resources of type vy.Policy",
                                         JSONKind(item)),
                             veyra::ErrorKind::JSON});
      }
      // Reached for null and mismatched items too, which add a default policy and so keep the
      // positions of the array.
      policies.PolicyList->push_back(std::move(policy));
    }
  }
  return in.Done();
}

}  // namespace vy
