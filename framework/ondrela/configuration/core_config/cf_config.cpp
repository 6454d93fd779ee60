/*
 * Keeps the Cloud Foundry configuration record and gives typed access to it. CFConfigData converts
 * the record to and from JSON text, with ConfigVersion deciding whether stored text is accepted.
 * cfConfig reaches the record only through holder_: getters pass a lambda to Read, setters pass
 * one to Write or name a single key for WriteKey. createCFConfigFromPersistor prepares the
 * starting values and ties the record to its persistor and error handler.
 */
#include "framework/ondrela/configuration/core_config/cf_config.h"

#include "framework/ondrela/configuration/core_config/token_info.h"

namespace core_config {

gojson::Ordered CFConfigData::ToJSON() const {
  gojson::Ordered out = gojson::Ordered::object();
  out["ConfigVersion"] = ConfigVersion;
  out["Target"] = Target;
  out["APIVersion"] = APIVersion;
  out["AuthorizationEndpoint"] = AuthorizationEndpoint;
  out["LoggregatorEndpoint"] = LoggregatorEndpoint;
  out["DopplerEndpoint"] = DopplerEndpoint;
  out["UaaEndpoint"] = UaaEndpoint;
  out["RoutingAPIEndpoint"] = RoutingAPIEndpoint;
  out["AccessToken"] = AccessToken;
  out["RefreshToken"] = RefreshToken;
  out["UAAOAuthClient"] = UAAOAuthClient;
  out["UAAOAuthClientSecret"] = UAAOAuthClientSecret;
  out["SSHOAuthClient"] = SSHOAuthClient;
  out["OrganizationFields"] = models::ToJSON(OrganizationFields);
  out["SpaceFields"] = models::ToJSON(SpaceFields);
  out["SSLDisabled"] = SSLDisabled;
  out["AsyncTimeout"] = static_cast<std::uint64_t>(AsyncTimeout);
  out["Trace"] = Trace;
  out["ColorEnabled"] = ColorEnabled;
  out["Locale"] = Locale;
  out["PluginRepos"] = models::ToJSON(PluginRepos);
  out["MinCLIVersion"] = MinCLIVersion;
  out["MinRecommendedCLIVersion"] = MinRecommendedCLIVersion;
  return out;
}

veyra::Result<std::string> CFConfigData::Marshal() {
  // Stamping the version is what makes the text acceptable to Unmarshal, which discards records of
  // another version. It also changes this object, so the method cannot be const.
  ConfigVersion = 3;
  return gojson::MarshalIndent(ToJSON(), "", "  ");
}

// Replaces the fields with those of the text and then checks the version. It returns at the first
// field that fails to decode, with earlier fields already changed, so the object should not be
// used as a complete record after an error.
veyra::Result<> CFConfigData::Unmarshal(std::string_view bytes) {
  auto parsed = ParseRecordText(bytes, "the CF configuration record");
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_null()) {
    const gojson::Ordered& o = *parsed;
    // The first pair spells out its type so that the list's element type can be deduced from it;
    // the remaining entries convert to it. A new text field needs an entry here and a line in
    // ToJSON.
    for (auto [name, field] : {std::pair<const char*, std::string*>{"Target", &Target},
                               {"APIVersion", &APIVersion},
                               {"AuthorizationEndpoint", &AuthorizationEndpoint},
                               {"LoggregatorEndpoint", &LoggregatorEndpoint},
                               {"DopplerEndpoint", &DopplerEndpoint},
                               {"UaaEndpoint", &UaaEndpoint},
                               {"RoutingAPIEndpoint", &RoutingAPIEndpoint},
                               {"AccessToken", &AccessToken},
                               {"RefreshToken", &RefreshToken},
                               {"UAAOAuthClient", &UAAOAuthClient},
                               {"UAAOAuthClientSecret", &UAAOAuthClientSecret},
                               {"SSHOAuthClient", &SSHOAuthClient},
                               {"Trace", &Trace},
                               {"ColorEnabled", &ColorEnabled},
                               {"Locale", &Locale},
                               {"MinCLIVersion", &MinCLIVersion},
                               {"MinRecommendedCLIVersion", &MinRecommendedCLIVersion}}) {
      if (auto r = gojson::ReadString(o, name, *field); !r) return r;
    }
    if (auto r = gojson::ReadInt(o, "ConfigVersion", ConfigVersion); !r) return r;
    if (auto r = gojson::ReadBool(o, "SSLDisabled", SSLDisabled); !r) return r;
    // The local starts with the current value, so a read that leaves it untouched also leaves
    // AsyncTimeout unchanged.
    long long timeout = static_cast<long long>(AsyncTimeout);
    if (auto r = gojson::ReadInt(o, "AsyncTimeout", timeout); !r) return r;
    // The check must come before the cast: -1 converted to unsigned long long would become
    // 18446744073709551615.
    if (timeout < 0)
      return veyra::Fail("json: cannot unmarshal a negative number into \"AsyncTimeout\"");
    AsyncTimeout = static_cast<unsigned long long>(timeout);
    if (auto r = models::ReadRecord(o, "OrganizationFields", OrganizationFields); !r) return r;
    if (auto r = models::ReadRecord(o, "SpaceFields", SpaceFields); !r) return r;
    if (auto r = models::ReadPluginRepos(o, PluginRepos); !r) return r;
  }
  // The version is tested after the fields are read, so a field of the wrong type is reported even
  // in a record of another version. For a null record the test uses the version the object already
  // had.
  if (ConfigVersion == 3) {
    // A null record is stored as an empty object, so raw holds an object on this path either way.
    raw = parsed->is_null() ? KeyMap::object() : ToKeyMap(*parsed);
  } else {
    // A file of another version is not ours to interpret: start over from nothing.
    *this = CFConfigData();
  }
  return {};
}

// The returned object belongs to the caller, while the persistor may be shared with others. The
// values set here are starting values for the record.
std::unique_ptr<cfConfig> createCFConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> persistor, ErrorHandler errHandler) {
  CFConfigData data;
  data.UAAOAuthClient = "cf";
  data.UAAOAuthClientSecret = "";
  // Exists must be asked before persistor is moved into the new object. The community repository
  // is added only when nothing is stored yet, so a list the user has emptied is not filled again
  // by this step.
  if (!persistor->Exists()) {
    data.PluginRepos = std::vector<models::PluginRepo>{{kCFCommunityRepoName, kCFCommunityRepoURL}};
  }
  return std::make_unique<cfConfig>(std::move(data), std::move(persistor), std::move(errHandler));
}

// Like the other getters, this returns a copy taken inside the lambda, so the caller never holds a
// reference into the shared record.
std::string cfConfig::APIEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.Target; });
}
std::string cfConfig::APIVersion() const {
  return holder_.Read([](const CFConfigData& d) { return d.APIVersion; });
}
std::string cfConfig::AuthenticationEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.AuthorizationEndpoint; });
}
models::OrganizationFields cfConfig::CurrentOrganization() const {
  return holder_.Read([](const CFConfigData& d) { return d.OrganizationFields; });
}
models::SpaceFields cfConfig::CurrentSpace() const {
  return holder_.Read([](const CFConfigData& d) { return d.SpaceFields; });
}
std::string cfConfig::DopplerEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.DopplerEndpoint; });
}
// Both fields are tested in one Read, so they come from the same record. A target without an API
// version does not count as an endpoint.
bool cfConfig::HasAPIEndpoint() const {
  return holder_.Read(
      [](const CFConfigData& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
}
// Requires the GUID and the name together; an organization with only one of them counts as not
// targeted.
bool cfConfig::HasTargetedOrganization() const {
  return holder_.Read([](const CFConfigData& d) {
    return !d.OrganizationFields.GUID.empty() && !d.OrganizationFields.Name.empty();
  });
}
bool cfConfig::HasTargetedSpace() const {
  return holder_.Read([](const CFConfigData& d) {
    return !d.SpaceFields.GUID.empty() && !d.SpaceFields.Name.empty();
  });
}
// Any non-empty access token counts as a login; the token is neither decoded nor checked for
// expiry here.
bool cfConfig::IsLoggedIn() const {
  return holder_.Read([](const CFConfigData& d) { return !d.AccessToken.empty(); });
}
std::string cfConfig::LoggregatorEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.LoggregatorEndpoint; });
}
// The getter's name differs from the field it reads, which is stored under "MinCLIVersion".
std::string cfConfig::MinCFCLIVersion() const {
  return holder_.Read([](const CFConfigData& d) { return d.MinCLIVersion; });
}
std::string cfConfig::MinRecommendedCFCLIVersion() const {
  return holder_.Read([](const CFConfigData& d) { return d.MinRecommendedCLIVersion; });
}
std::string cfConfig::RoutingAPIEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.RoutingAPIEndpoint; });
}
std::string cfConfig::SSHOAuthClient() const {
  return holder_.Read([](const CFConfigData& d) { return d.SSHOAuthClient; });
}
std::string cfConfig::UAAEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.UaaEndpoint; });
}
std::string cfConfig::UAARefreshToken() const {
  return holder_.Read([](const CFConfigData& d) { return d.RefreshToken; });
}
std::string cfConfig::UAAToken() const {
  return holder_.Read([](const CFConfigData& d) { return d.AccessToken; });
}
// Email, GUID and user name are not stored in the record. They are decoded from the access token
// on each call, so they follow SetUAAToken and ClearSession without further work.
std::string cfConfig::UserEmail() const {
  return holder_.Read([](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).Email; });
}
std::string cfConfig::UserGUID() const {
  return holder_.Read(
      [](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).UserGUID; });
}
std::string cfConfig::Username() const {
  return holder_.Read(
      [](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).Username; });
}

// Drops the tokens and the targeted organization and space in one Write. The endpoints stay, so
// the user can sign in again to the same API.
void cfConfig::ClearSession() {
  holder_.Write([](CFConfigData& d) {
    d.AccessToken.clear();
    d.RefreshToken.clear();
    d.OrganizationFields = {};
    d.SpaceFields = {};
  });
}
// The counterpart of ClearSession: it clears the API version and the endpoints but keeps tokens,
// organization and space. A full reset needs both calls.
void cfConfig::UnsetAPI() {
  holder_.Write([](CFConfigData& d) {
    d.APIVersion.clear();
    d.Target.clear();
    d.AuthorizationEndpoint.clear();
    d.UaaEndpoint.clear();
    d.RoutingAPIEndpoint.clear();
    d.LoggregatorEndpoint.clear();
    d.DopplerEndpoint.clear();
  });
}
// HasAPIEndpoint stays false until SetAPIVersion has stored a version as well. The lambda captures
// the argument by reference, as in the other setters, so it must run before the setter returns.
void cfConfig::SetAPIEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.Target = endpoint; });
}
void cfConfig::SetAPIVersion(const std::string& version) {
  holder_.Write([&](CFConfigData& d) { d.APIVersion = version; });
}
void cfConfig::SetAuthenticationEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.AuthorizationEndpoint = endpoint; });
}
void cfConfig::SetDopplerEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.DopplerEndpoint = endpoint; });
}
void cfConfig::SetLoggregatorEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.LoggregatorEndpoint = endpoint; });
}
void cfConfig::SetMinCFCLIVersion(const std::string& version) {
  holder_.Write([&](CFConfigData& d) { d.MinCLIVersion = version; });
}
void cfConfig::SetMinRecommendedCFCLIVersion(const std::string& version) {
  holder_.Write([&](CFConfigData& d) { d.MinRecommendedCLIVersion = version; });
}
// The stored space is left alone, so after a change of organization the caller has to set or clear
// the space too.
void cfConfig::SetOrganization(const models::OrganizationFields& org) {
  holder_.Write([&](CFConfigData& d) { d.OrganizationFields = org; });
}
void cfConfig::SetRoutingAPIEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.RoutingAPIEndpoint = endpoint; });
}
void cfConfig::SetSSHOAuthClient(const std::string& client) {
  holder_.Write([&](CFConfigData& d) { d.SSHOAuthClient = client; });
}
void cfConfig::SetSpace(const models::SpaceFields& space) {
  holder_.Write([&](CFConfigData& d) { d.SpaceFields = space; });
}
void cfConfig::SetUAAEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.UaaEndpoint = endpoint; });
}
// The token setters use WriteKey, which takes the JSON key and the matching member. The two must
// name the same field, and the key must be spelled as in ToJSON.
void cfConfig::SetUAAToken(const std::string& token) {
  holder_.WriteKey("AccessToken", &CFConfigData::AccessToken, token);
}
void cfConfig::SetUAARefreshToken(const std::string& token) {
  holder_.WriteKey("RefreshToken", &CFConfigData::RefreshToken, token);
}
void cfConfig::SetSSLDisabled(bool disabled) {
  holder_.Write([&](CFConfigData& d) { d.SSLDisabled = disabled; });
}
void cfConfig::SetLocale(const std::string& locale) {
  holder_.Write([&](CFConfigData& d) { d.Locale = locale; });
}
void cfConfig::SetTrace(const std::string& trace) {
  holder_.Write([&](CFConfigData& d) { d.Trace = trace; });
}
// The setting is text, not a bool like SSLDisabled, and Unmarshal reads it back as a string.
void cfConfig::SetColorEnabled(const std::string& colorEnabled) {
  holder_.Write([&](CFConfigData& d) { d.ColorEnabled = colorEnabled; });
}

}  // namespace core_config
