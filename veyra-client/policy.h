// A key's policies as the client reads and replaces them; the only policy written is the
// rotation policy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"

namespace vy {

/// Media type of a policy.
inline constexpr std::string_view kPolicyMediaType = "application/vnd.zor.kms.policy+json";

/// The rotation setting of a policy.
struct Rotation {
  std::int32_t Interval = 0;  ///< months; written as "interval_month", 0 included
};

/// One policy; fields in the order they are written.
struct Policy {
  std::string Type;
  std::string CreatedBy;
  std::optional<timefmt::Time> CreatedAt;
  std::string CRN;
  /// Read from and written as "lastIpdateDate", the service's spelling.
  std::optional<timefmt::Time> UpdatedAt;
  std::string UpdatedBy;
  vy::Rotation Rotation;  ///< always written
};

/// Metadata of a policy collection.
struct PoliciesMetadata {
  std::string CollectionType;
  std::int32_t NumberOfPolicies = 0;
};

/// The policy collection envelope; `PolicyList` is its resources list (nothing: null).
struct Policies {
  PoliciesMetadata Metadata;
  std::optional<std::vector<Policy>> PolicyList;
};

veyra::Result<gojson::Ordered> ToJSON(const Policy& policy);
veyra::Result<gojson::Ordered> ToJSON(const Policies& policies);

veyra::Result<> FromJSON(const gojson::Ordered& value, Policy& policy);
veyra::Result<> FromJSON(const gojson::Ordered& value, Policies& policies);

}  // namespace vy
