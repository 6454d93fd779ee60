/*
 * Converts the session's small records to and from JSON objects. Writing adds keys in the order of
 * the statements and nests inner records through their own overloads. Reading takes one member at
 * a time and stops at the first error, so a record whose read failed may hold a mix of new and old
 * values and should not be used as a loaded one. Missing keys keep what the record held before,
 * which makes the caller's starting values the defaults.
 */
#include "framework/ondrela/configuration/core_config/models.h"

namespace models {
namespace {

// Goes through a long long because std::int64_t is a different type on some platforms and could
// not bind to the reader's reference. The local starts from the current value, so a missing key
// writes the same number back, and an error returns before the field is touched.
veyra::Result<> ReadInt64(const gojson::Ordered& object, std::string_view name, std::int64_t& out) {
  long long value = out;
  if (auto read = gojson::ReadInt(object, name, value); !read) return read;
  out = value;
  return {};
}

}  // namespace

gojson::Ordered ToJSON(const Account& value) {
  gojson::Ordered out = gojson::Ordered::object();
  out["GUID"] = value.GUID;
  out["Name"] = value.Name;
  out["Owner"] = value.Owner;
  return out;
}

gojson::Ordered ToJSON(const ResourceGroup& value) {
  gojson::Ordered out = gojson::Ordered::object();
  out["GUID"] = value.GUID;
  out["Name"] = value.Name;
  out["State"] = value.State;
  out["Default"] = value.Default;
  out["QuotaID"] = value.QuotaID;
  return out;
}

gojson::Ordered ToJSON(const PluginRepo& value) {
  gojson::Ordered out = gojson::Ordered::object();
  out["Name"] = value.Name;
  out["URL"] = value.URL;
  return out;
}

gojson::Ordered ToJSON(const QuotaFields& value) {
  gojson::Ordered out = gojson::Ordered::object();
  // An empty GUID is left out rather than written as an empty string. Since a missing key keeps
  // the old value on reading, loading such an object into a record that already has a GUID leaves
  // that GUID standing; start from a fresh record when this matters.
  if (!value.GUID.empty()) out["guid"] = value.GUID;
  out["name"] = value.Name;
  out["memory_limit"] = value.MemoryLimit;
  out["instance_memory_limit"] = value.InstanceMemoryLimit;
  out["total_routes"] = value.RoutesLimit;
  out["total_services"] = value.ServicesLimit;
  out["non_basic_services_allowed"] = value.NonBasicServicesAllowed;
  out["app_instance_limit"] = value.AppInstanceLimit;
  return out;
}

gojson::Ordered ToJSON(const OrganizationFields& value) {
  gojson::Ordered out = gojson::Ordered::object();
  out["GUID"] = value.GUID;
  out["Name"] = value.Name;
  // The quota is written even when it holds only defaults, so the key is present with zero limits
  // and an empty name.
  out["QuotaDefinition"] = ToJSON(value.QuotaDefinition);
  return out;
}

gojson::Ordered ToJSON(const SpaceFields& value) {
  gojson::Ordered out = gojson::Ordered::object();
  out["GUID"] = value.GUID;
  out["Name"] = value.Name;
  out["AllowSSH"] = value.AllowSSH;
  return out;
}

gojson::Ordered ToJSON(const PluginRepoList& value) {
  // Absent and empty lists stay distinct in the file: no list gives null, while a list without
  // entries gives an empty array, and ReadPluginRepos restores each as it was.
  if (!value) return nullptr;
  gojson::Ordered out = gojson::Ordered::array();
  for (const PluginRepo& repo : *value) out.push_back(ToJSON(repo));
  return out;
}

veyra::Result<> ReadPluginRepos(const gojson::Ordered& object, PluginRepoList& out) {
  const gojson::Ordered* member = gojson::Field(object, "PluginRepos");
  if (member == nullptr) return {};
  if (member->is_null()) {
    out.reset();
    return {};
  }
  if (!member->is_array()) {
    return veyra::Fail("json: cannot unmarshal " + std::string(member->type_name()) +
                       " into field \"PluginRepos\" of array type");
  }
  // Entries are gathered in a local list that replaces the caller's only after the last one was
  // read. If the second of three entries is a number, the error returns and the caller keeps its
  // former list whole.
  std::vector<PluginRepo> repos;
  for (const gojson::Ordered& element : *member) {
    // A new record for each element, so a key missing from one entry cannot pick up the value of
    // the entry before it.
    PluginRepo repo;
    // A null element still counts as an entry, with empty name and address: an array of null and
    // one object gives two entries, the first blank.
    if (element.is_null()) {
      repos.push_back(repo);
      continue;
    }
    if (!element.is_object()) {
      return veyra::Fail("json: cannot unmarshal " + std::string(element.type_name()) +
                         " into an element of \"PluginRepos\"");
    }
    if (auto r = FromJSON(element, repo); !r) return r;
    repos.push_back(std::move(repo));
  }
  out = std::move(repos);
  return {};
}

veyra::Result<> FromJSON(const gojson::Ordered& object, Account& out) {
  if (auto r = gojson::ReadString(object, "GUID", out.GUID); !r) return r;
  if (auto r = gojson::ReadString(object, "Name", out.Name); !r) return r;
  return gojson::ReadString(object, "Owner", out.Owner);
}

veyra::Result<> FromJSON(const gojson::Ordered& object, ResourceGroup& out) {
  if (auto r = gojson::ReadString(object, "GUID", out.GUID); !r) return r;
  if (auto r = gojson::ReadString(object, "Name", out.Name); !r) return r;
  if (auto r = gojson::ReadString(object, "State", out.State); !r) return r;
  if (auto r = gojson::ReadBool(object, "Default", out.Default); !r) return r;
  return gojson::ReadString(object, "QuotaID", out.QuotaID);
}

veyra::Result<> FromJSON(const gojson::Ordered& object, PluginRepo& out) {
  if (auto r = gojson::ReadString(object, "Name", out.Name); !r) return r;
  return gojson::ReadString(object, "URL", out.URL);
}

veyra::Result<> FromJSON(const gojson::Ordered& object, QuotaFields& out) {
  if (auto r = gojson::ReadString(object, "guid", out.GUID); !r) return r;
  if (auto r = gojson::ReadString(object, "name", out.Name); !r) return r;
  if (auto r = ReadInt64(object, "memory_limit", out.MemoryLimit); !r) return r;
  if (auto r = ReadInt64(object, "instance_memory_limit", out.InstanceMemoryLimit); !r) return r;
  if (auto r = gojson::ReadInt(object, "total_routes", out.RoutesLimit); !r) return r;
  if (auto r = gojson::ReadInt(object, "total_services", out.ServicesLimit); !r) return r;
  if (auto r = gojson::ReadBool(object, "non_basic_services_allowed", out.NonBasicServicesAllowed);
      !r) {
    return r;
  }
  return gojson::ReadInt(object, "app_instance_limit", out.AppInstanceLimit);
}

veyra::Result<> FromJSON(const gojson::Ordered& object, OrganizationFields& out) {
  if (auto r = gojson::ReadString(object, "GUID", out.GUID); !r) return r;
  if (auto r = gojson::ReadString(object, "Name", out.Name); !r) return r;
  // A null or missing quota is no error and leaves the quota already in the record, even though
  // the GUID and name above may just have changed.
  return ReadRecord(object, "QuotaDefinition", out.QuotaDefinition);
}

veyra::Result<> FromJSON(const gojson::Ordered& object, SpaceFields& out) {
  if (auto r = gojson::ReadString(object, "GUID", out.GUID); !r) return r;
  if (auto r = gojson::ReadString(object, "Name", out.Name); !r) return r;
  return gojson::ReadBool(object, "AllowSSH", out.AllowSSH);
}

}  // namespace models
