#include "framework/ondrela/configuration/core_config/models.h"

#include "framework/ondrela/configuration/core_config/field_table.h"

namespace models {
namespace {

// The stored keys of each record, in field order.
const auto kAccountFields = std::make_tuple(Field{"GUID", &Account::GUID},
                                            Field{"Name", &Account::Name},
                                            Field{"Owner", &Account::Owner});
const auto kResourceGroupFields = std::make_tuple(
    Field{"GUID", &ResourceGroup::GUID}, Field{"Name", &ResourceGroup::Name},
    Field{"State", &ResourceGroup::State}, Field{"Default", &ResourceGroup::Default},
    Field{"QuotaID", &ResourceGroup::QuotaID});
const auto kPluginRepoFields =
    std::make_tuple(Field{"Name", &PluginRepo::Name}, Field{"URL", &PluginRepo::URL});
const auto kQuotaFields = std::make_tuple(
    OmitEmptyField<QuotaFields>{"guid", &QuotaFields::GUID}, Field{"name", &QuotaFields::Name},
    Field{"memory_limit", &QuotaFields::MemoryLimit},
    Field{"instance_memory_limit", &QuotaFields::InstanceMemoryLimit},
    Field{"total_routes", &QuotaFields::RoutesLimit},
    Field{"total_services", &QuotaFields::ServicesLimit},
    Field{"non_basic_services_allowed", &QuotaFields::NonBasicServicesAllowed},
    Field{"app_instance_limit", &QuotaFields::AppInstanceLimit});
const auto kOrganizationFields = std::make_tuple(
    Field{"GUID", &OrganizationFields::GUID}, Field{"Name", &OrganizationFields::Name},
    Field{"QuotaDefinition", &OrganizationFields::QuotaDefinition});
const auto kSpaceFields =
    std::make_tuple(Field{"GUID", &SpaceFields::GUID}, Field{"Name", &SpaceFields::Name},
                    Field{"AllowSSH", &SpaceFields::AllowSSH});

}  // namespace

gojson::Ordered ToJSON(const Account& value) { return FieldsToJSON(value, kAccountFields); }
gojson::Ordered ToJSON(const ResourceGroup& value) {
  return FieldsToJSON(value, kResourceGroupFields);
}
gojson::Ordered ToJSON(const PluginRepo& value) { return FieldsToJSON(value, kPluginRepoFields); }
gojson::Ordered ToJSON(const QuotaFields& value) { return FieldsToJSON(value, kQuotaFields); }
gojson::Ordered ToJSON(const OrganizationFields& value) {
  return FieldsToJSON(value, kOrganizationFields);
}
gojson::Ordered ToJSON(const SpaceFields& value) { return FieldsToJSON(value, kSpaceFields); }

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
  return FieldsFromJSON(object, out, kAccountFields);
}
veyra::Result<> FromJSON(const gojson::Ordered& object, ResourceGroup& out) {
  return FieldsFromJSON(object, out, kResourceGroupFields);
}
veyra::Result<> FromJSON(const gojson::Ordered& object, PluginRepo& out) {
  return FieldsFromJSON(object, out, kPluginRepoFields);
}
veyra::Result<> FromJSON(const gojson::Ordered& object, QuotaFields& out) {
  return FieldsFromJSON(object, out, kQuotaFields);
}
veyra::Result<> FromJSON(const gojson::Ordered& object, OrganizationFields& out) {
  return FieldsFromJSON(object, out, kOrganizationFields);
}
veyra::Result<> FromJSON(const gojson::Ordered& object, SpaceFields& out) {
  return FieldsFromJSON(object, out, kSpaceFields);
}

}  // namespace models
