/*
 * Loads and saves the host configuration record. Saving lists the fields in the file's key order
 * and indents the result; loading parses the text, fills the fields group by group, and rebuilds
 * the key map last. The version stamp is a step of its own: Marshal writes SDKVersion as it
 * stands, so a writer that wants the running version stored must call StampForWrite first.
 */
#include "framework/ondrela/configuration/core_config/od_config.h"

#include <fmt/format.h>

#include "framework/ondrela/version.h"

namespace core_config {
namespace {

// The file holds a duration as a whole number of nanoseconds, so one hour is 3600000000000.
// Starting from the current count lets a missing key keep the interval already set.
veyra::Result<> ReadDuration(const gojson::Ordered& object, std::string_view name,
                             std::chrono::nanoseconds& out) {
  long long value = out.count();
  if (auto read = gojson::ReadInt(object, name, value); !read) return read;
  out = std::chrono::nanoseconds(value);
  return {};
}

}  // namespace

std::string FrameworkVersionText() {
  using namespace ondrela;
  // Only all three parts at zero count as no version and give an empty text; 0.1.0 is still
  // written out as "0.1.0".
  if (kVersionMajor == 0 && kVersionMinor == 0 && kVersionBuild == 0) return {};
  return fmt::format("{}.{}.{}", kVersionMajor, kVersionMinor, kVersionBuild);
}

// Builds the object from the typed fields alone. Keys that exist only in the key map do not appear
// here, so saving this object by itself would drop them from the file.
gojson::Ordered ODConfigData::ToJSON() const {
  gojson::Ordered out = gojson::Ordered::object();
  out["APIEndpoint"] = APIEndpoint;
  out["ConsoleEndpoint"] = ConsoleEndpoint;
  out["CloudType"] = CloudType;
  out["CloudName"] = CloudName;
  out["Region"] = Region;
  out["RegionID"] = RegionID;
  out["IAMEndpoint"] = IAMEndpoint;
  out["IAMToken"] = IAMToken;
  out["IAMRefreshToken"] = IAMRefreshToken;
  out["Account"] = models::ToJSON(Account);
  out["ResourceGroup"] = models::ToJSON(ResourceGroup);
  out["TarvoTargeted"] = TarvoTargeted;
  out["TarvoEnvID"] = TarvoEnvID;
  out["PluginRepos"] = models::ToJSON(PluginRepos);
  out["SSLDisabled"] = SSLDisabled;
  out["Locale"] = Locale;
  out["Trace"] = Trace;
  out["ColorEnabled"] = ColorEnabled;
  out["HTTPTimeout"] = HTTPTimeout;
  out["CLIInfoEndpoint"] = CLIInfoEndpoint;
  out["CheckCLIVersionDisabled"] = CheckCLIVersionDisabled;
  out["UsageStatsDisabled"] = UsageStatsDisabled;
  out["SDKVersion"] = SDKVersion;
  out["UpdateCheckInterval"] = static_cast<std::int64_t>(UpdateCheckInterval.count());
  out["UpdateRetryCheckInterval"] = static_cast<std::int64_t>(UpdateRetryCheckInterval.count());
  out["UpdateNotificationInterval"] = static_cast<std::int64_t>(UpdateNotificationInterval.count());
  return out;
}

// Replaces whatever version was loaded, also with an empty text when the framework's version is
// 0.0.0.
void ODConfigData::StampForWrite() { SDKVersion = FrameworkVersionText(); }

veyra::Result<std::string> ODConfigData::Marshal() {
  return gojson::MarshalIndent(ToJSON(), "", "  ");
}

veyra::Result<> ODConfigData::Unmarshal(std::string_view bytes) {
  auto parsed = ParseRecordText(bytes, "the host configuration record");
  if (!parsed) return std::unexpected(parsed.error());
  // Null text succeeds without touching the typed fields, so defaults set beforehand survive; only
  // the key map is emptied.
  if (parsed->is_null()) {
    raw = KeyMap::object();
    return {};
  }
  const gojson::Ordered& o = *parsed;
  // Each pair ties a key to the address of its field, so the read below writes straight into the
  // record. The names must match those in ToJSON: a field listed only there would be saved but
  // never loaded again.
  for (auto [name, field] : {std::pair<const char*, std::string*>{"APIEndpoint", &APIEndpoint},
                             {"ConsoleEndpoint", &ConsoleEndpoint},
                             {"CloudType", &CloudType},
                             {"CloudName", &CloudName},
                             {"Region", &Region},
                             {"RegionID", &RegionID},
                             {"IAMEndpoint", &IAMEndpoint},
                             {"IAMToken", &IAMToken},
                             {"IAMRefreshToken", &IAMRefreshToken},
                             {"TarvoEnvID", &TarvoEnvID},
                             {"Locale", &Locale},
                             {"Trace", &Trace},
                             {"ColorEnabled", &ColorEnabled},
                             {"CLIInfoEndpoint", &CLIInfoEndpoint},
                             {"SDKVersion", &SDKVersion}}) {
    // Stopping here leaves the strings read so far in the record while the key map is still the
    // earlier one.
    if (auto r = gojson::ReadString(o, name, *field); !r) return r;
  }
  for (auto [name, field] : {std::pair<const char*, bool*>{"TarvoTargeted", &TarvoTargeted},
                             {"SSLDisabled", &SSLDisabled},
                             {"CheckCLIVersionDisabled", &CheckCLIVersionDisabled},
                             {"UsageStatsDisabled", &UsageStatsDisabled}}) {
    if (auto r = gojson::ReadBool(o, name, *field); !r) return r;
  }
  if (auto r = models::ReadRecord(o, "Account", Account); !r) return r;
  if (auto r = models::ReadRecord(o, "ResourceGroup", ResourceGroup); !r) return r;
  if (auto r = models::ReadPluginRepos(o, PluginRepos); !r) return r;
  if (auto r = gojson::ReadInt(o, "HTTPTimeout", HTTPTimeout); !r) return r;
  if (auto r = ReadDuration(o, "UpdateCheckInterval", UpdateCheckInterval); !r) return r;
  if (auto r = ReadDuration(o, "UpdateRetryCheckInterval", UpdateRetryCheckInterval); !r) return r;
  if (auto r = ReadDuration(o, "UpdateNotificationInterval", UpdateNotificationInterval); !r) {
    return r;
  }
  // Taken from the whole parsed object, so keys the record does not know are kept too. Being last,
  // it runs only once every field has been read, and a failed load leaves the previous key map as
  // it was.
  raw = ToKeyMap(o);
  return {};
}

}  // namespace core_config
