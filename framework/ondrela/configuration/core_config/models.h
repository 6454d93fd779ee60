// The small records of the host session: the targeted region, account and resource group, the
// host's plugin repositories and the CF organization and space. Each is stored in the host's
// JSON files as an object whose keys are the field names, in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"

namespace models {

/// The targeted region: `PlexaID` is stored under "RegionID", `Name` under "Region".
struct Region {
  std::string PlexaID;
  std::string Name;
  bool operator==(const Region&) const = default;
};

/// The targeted account.
struct Account {
  std::string GUID;
  std::string Name;
  std::string Owner;
  bool operator==(const Account&) const = default;
};

/// The targeted resource group.
struct ResourceGroup {
  std::string GUID;
  std::string Name;
  std::string State;
  bool Default = false;
  std::string QuotaID;
  bool operator==(const ResourceGroup&) const = default;
};

/// A plugin repository known to the host.
struct PluginRepo {
  std::string Name;
  std::string URL;
  bool operator==(const PluginRepo&) const = default;
};

/// A CF organization's quota; the one record with lower-case keys of its own.
struct QuotaFields {
  std::string GUID;  ///< "guid", left out when empty
  std::string Name;
  std::int64_t MemoryLimit = 0;
  std::int64_t InstanceMemoryLimit = 0;
  long long RoutesLimit = 0;
  long long ServicesLimit = 0;
  bool NonBasicServicesAllowed = false;
  long long AppInstanceLimit = 0;
  bool operator==(const QuotaFields&) const = default;
};

/// The targeted CF organization.
struct OrganizationFields {
  std::string GUID;
  std::string Name;
  QuotaFields QuotaDefinition;
  bool operator==(const OrganizationFields&) const = default;
};

/// The targeted CF space.
struct SpaceFields {
  std::string GUID;
  std::string Name;
  bool AllowSSH = false;
  bool operator==(const SpaceFields&) const = default;
};

/// The stored JSON object of each record, keys in field order.
gojson::Ordered ToJSON(const Account& value);
gojson::Ordered ToJSON(const ResourceGroup& value);
gojson::Ordered ToJSON(const PluginRepo& value);
gojson::Ordered ToJSON(const QuotaFields& value);
gojson::Ordered ToJSON(const OrganizationFields& value);
gojson::Ordered ToJSON(const SpaceFields& value);

/// A list of plugin repositories that may be absent: absent is written as null.
using PluginRepoList = std::optional<std::vector<PluginRepo>>;
gojson::Ordered ToJSON(const PluginRepoList& value);
/// Reads the member "PluginRepos": absent keeps `out`, null makes it absent, an array is read
/// element by element, anything else is an error.
veyra::Result<> ReadPluginRepos(const gojson::Ordered& object, PluginRepoList& out);
/// The repository list as a field of a record's table; it is always stored as "PluginRepos".
inline veyra::Result<> Read(const gojson::Ordered& object, std::string_view /*name*/,
                            PluginRepoList& out) {
  return ReadPluginRepos(object, out);
}

/// Reads a stored object into `out` the lenient way: key case ignored, unknown keys ignored,
/// absent keys leave the field as it was; a member of the wrong JSON type is an error.
veyra::Result<> FromJSON(const gojson::Ordered& object, Account& out);
veyra::Result<> FromJSON(const gojson::Ordered& object, ResourceGroup& out);
veyra::Result<> FromJSON(const gojson::Ordered& object, PluginRepo& out);
veyra::Result<> FromJSON(const gojson::Ordered& object, QuotaFields& out);
veyra::Result<> FromJSON(const gojson::Ordered& object, OrganizationFields& out);
veyra::Result<> FromJSON(const gojson::Ordered& object, SpaceFields& out);

/// Reads the member `name` of `object` into a nested record: null or absent leaves it as it
/// was, an object is read with FromJSON, anything else is an error.
template <class Record>
veyra::Result<> ReadRecord(const gojson::Ordered& object, std::string_view name, Record& out) {
  const gojson::Ordered* member = gojson::Field(object, name);
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_object()) {
    return veyra::Fail("json: cannot unmarshal " + std::string(member->type_name()) +
                       " into field \"" + std::string(name) + "\" of object type");
  }
  return FromJSON(*member, out);
}

}  // namespace models
