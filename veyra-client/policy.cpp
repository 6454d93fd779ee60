/*
 * Converts policies and policy collections between their structs and ordered JSON. One field
 * reader serves both the single policy and the collection, and it opens a second reader for the
 * nested rotation object.
 */
#include "veyra-client/policy.h"

#include "veyra-client/json_fields.h"

namespace vy {
namespace {

// `record` names the enclosing record and is used only to label the rotation reader; "Policy"
// gives "Policy.rotation".
void ReadPolicyFields(FieldReader& in, Policy& policy, std::string_view record) {
  in.Text("type", policy.Type);
  in.Text("createdBy", policy.CreatedBy);
  in.Time("creationDate", policy.CreatedAt);
  in.Text("crn", policy.CRN);
  in.Time("lastIpdateDate", policy.UpdatedAt);
  in.Text("updatedBy", policy.UpdatedBy);
  // Without a rotation object to read, the interval keeps the value it had before.
  if (const gojson::Ordered* rotation = in.Object("rotation", "vy.Rotation")) {
    FieldReader rot(*rotation, std::string(record) + ".rotation");
    rot.Int32("interval_month", policy.Rotation.Interval);
    // The nested reader has its own outcome. Passing it to `in` is what lets the caller learn of a
    // bad interval, since the caller never sees `rot`.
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
    // One date that cannot be written fails the whole policy, and through it no partial object is
    // returned.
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
  gojson::Ordered rotation = gojson::Ordered::object();
  rotation["interval_month"] = policy.Rotation.Interval;
  out["rotation"] = std::move(rotation);
  return out;
}

veyra::Result<gojson::Ordered> ToJSON(const Policies& policies) {
  return CollectionToJSON(policies.Metadata.CollectionType, policies.Metadata.NumberOfPolicies,
                          policies.PolicyList);
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Policy& policy) {
  if (auto ok = ExpectObject(value, "vy.Policy"); !ok) return ok;
  // Null succeeds and leaves `policy` untouched.
  if (value.is_null()) return {};
  FieldReader in(value, "Policy");
  ReadPolicyFields(in, policy, "Policy");
  return in.Done();
}

veyra::Result<> FromJSON(const gojson::Ordered& value, Policies& policies) {
  // ReadPolicyFields fits the callback as it stands, because it takes the record name that the key
  // version discards.
  return ReadCollection(value, "Policies", "Policy", policies.Metadata.CollectionType,
                        policies.Metadata.NumberOfPolicies, policies.PolicyList,
                        ReadPolicyFields);
}

}  // namespace vy
