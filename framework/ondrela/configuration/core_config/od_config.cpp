#include "framework/ondrela/configuration/core_config/od_config.h"

#include <fmt/format.h>

#include "framework/ondrela/configuration/core_config/field_table.h"
#include "framework/ondrela/version.h"

namespace core_config {
namespace {

using models::Field;
using Host = ODConfigData;

// The host file's keys, in the order the host writes them.
const auto kHostFields = std::make_tuple(
    Field{"APIEndpoint", &Host::APIEndpoint}, Field{"ConsoleEndpoint", &Host::ConsoleEndpoint},
    Field{"CloudType", &Host::CloudType}, Field{"CloudName", &Host::CloudName},
    Field{"Region", &Host::Region}, Field{"RegionID", &Host::RegionID},
    Field{"IAMEndpoint", &Host::IAMEndpoint}, Field{"IAMToken", &Host::IAMToken},
    Field{"IAMRefreshToken", &Host::IAMRefreshToken}, Field{"Account", &Host::Account},
    Field{"ResourceGroup", &Host::ResourceGroup}, Field{"TarvoTargeted", &Host::TarvoTargeted},
    Field{"TarvoEnvID", &Host::TarvoEnvID}, Field{"PluginRepos", &Host::PluginRepos},
    Field{"SSLDisabled", &Host::SSLDisabled}, Field{"Locale", &Host::Locale},
    Field{"Trace", &Host::Trace}, Field{"ColorEnabled", &Host::ColorEnabled},
    Field{"HTTPTimeout", &Host::HTTPTimeout}, Field{"CLIInfoEndpoint", &Host::CLIInfoEndpoint},
    Field{"CheckCLIVersionDisabled", &Host::CheckCLIVersionDisabled},
    Field{"UsageStatsDisabled", &Host::UsageStatsDisabled},
    Field{"SDKVersion", &Host::SDKVersion},
    Field{"UpdateCheckInterval", &Host::UpdateCheckInterval},
    Field{"UpdateRetryCheckInterval", &Host::UpdateRetryCheckInterval},
    Field{"UpdateNotificationInterval", &Host::UpdateNotificationInterval});

}  // namespace

std::string FrameworkVersionText() {
  using namespace ondrela;
  // Only all three parts at zero count as no version and give an empty text; 0.1.0 is still
  // written out as "0.1.0".
  if (kVersionMajor == 0 && kVersionMinor == 0 && kVersionBuild == 0) return {};
  return fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionBuild);
}

gojson::Ordered ODConfigData::ToJSON() const { return models::FieldsToJSON(*this, kHostFields); }

// Replaces whatever version was loaded, also with an empty text when the framework's version is
// 0.0.0.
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
  if (auto read = models::FieldsFromJSON(*parsed, *this, kHostFields); !read) return read;
  raw = ToKeyMap(*parsed);
  return {};
}

}  // namespace core_config
