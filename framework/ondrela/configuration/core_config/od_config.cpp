#include "framework/ondrela/configuration/core_config/od_config.h"

#include <fmt/format.h>

#include "framework/ondrela/configuration/core_config/record_fields.h"
#include "framework/ondrela/version.h"

namespace core_config {
namespace {

using Data = ODConfigData;

// The host file's keys, in the order the host writes them.
const auto kFields = std::make_tuple(
    Field{"APIEndpoint", &Data::APIEndpoint}, Field{"ConsoleEndpoint", &Data::ConsoleEndpoint},
    Field{"CloudType", &Data::CloudType}, Field{"CloudName", &Data::CloudName},
    Field{"Region", &Data::Region}, Field{"RegionID", &Data::RegionID},
    Field{"IAMEndpoint", &Data::IAMEndpoint}, Field{"IAMToken", &Data::IAMToken},
    Field{"IAMRefreshToken", &Data::IAMRefreshToken}, Field{"Account", &Data::Account},
    Field{"ResourceGroup", &Data::ResourceGroup}, Field{"TarvoTargeted", &Data::TarvoTargeted},
    Field{"TarvoEnvID", &Data::TarvoEnvID}, Field{"PluginRepos", &Data::PluginRepos},
    Field{"SSLDisabled", &Data::SSLDisabled}, Field{"Locale", &Data::Locale},
    Field{"Trace", &Data::Trace}, Field{"ColorEnabled", &Data::ColorEnabled},
    Field{"HTTPTimeout", &Data::HTTPTimeout}, Field{"CLIInfoEndpoint", &Data::CLIInfoEndpoint},
    Field{"CheckCLIVersionDisabled", &Data::CheckCLIVersionDisabled},
    Field{"UsageStatsDisabled", &Data::UsageStatsDisabled},
    Field{"SDKVersion", &Data::SDKVersion},
    Field{"UpdateCheckInterval", &Data::UpdateCheckInterval},
    Field{"UpdateRetryCheckInterval", &Data::UpdateRetryCheckInterval},
    Field{"UpdateNotificationInterval", &Data::UpdateNotificationInterval});

}  // namespace

std::string FrameworkVersionText() {
  using namespace ondrela;
  if (kVersionMajor == 0 && kVersionMinor == 0 && kVersionBuild == 0) return {};
  return fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionBuild);
}

gojson::Ordered ODConfigData::ToJSON() const { return FieldsToJSON(*this, kFields); }

void ODConfigData::StampForWrite() { SDKVersion = FrameworkVersionText(); }

veyra::Result<std::string> ODConfigData::Marshal() {
  return gojson::MarshalIndent(ToJSON(), "", "  ");
}

veyra::Result<> ODConfigData::Unmarshal(std::string_view bytes) {
  auto parsed = ParseRecordText(bytes, "the host configuration record");
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->is_null()) {
    raw = KeyMap::object();
    return {};
  }
  if (auto read = FieldsFromJSON(*parsed, *this, kFields); !read) return read;
  raw = ToKeyMap(*parsed);
  return {};
}

}  // namespace core_config
