/*
 * Keeps the Cloud Foundry part of the configuration as a record that is read from and written to
 * JSON. One field table drives both directions, and Unmarshal drops a record whose version differs
 * from the supported one. createCFConfigFromPersistor builds a CFConfigHolder around a preset
 * record and its storage. The holder's methods then go through holder_: getters copy values out in
 * a Read callback, and setters change the record in a Write callback or through WriteKey. Login
 * state and user details are worked out from the stored access token on each call.
 */
#include "framework/ondrela/configuration/core_config/cf_config.h"

#include "framework/ondrela/configuration/core_config/field_table.h"
#include "framework/ondrela/configuration/core_config/token_info.h"

namespace core_config {

namespace {

using models::Field;
using models::VersionField;
using CF = CFConfigData;

// The CF file's keys, in the order the host writes them.
const auto kCFFields = std::make_tuple(
    VersionField<CF>{"ConfigVersion", &CF::ConfigVersion, kCFConfigVersion},
    Field{"Target", &CF::Target}, Field{"APIVersion", &CF::APIVersion},
    Field{"AuthorizationEndpoint", &CF::AuthorizationEndpoint},
    Field{"LoggregatorEndpoint", &CF::LoggregatorEndpoint},
    Field{"DopplerEndpoint", &CF::DopplerEndpoint}, Field{"UaaEndpoint", &CF::UaaEndpoint},
    Field{"RoutingAPIEndpoint", &CF::RoutingAPIEndpoint},
    Field{"AccessToken", &CF::AccessToken}, Field{"RefreshToken", &CF::RefreshToken},
    Field{"UAAOAuthClient", &CF::UAAOAuthClient},
    Field{"UAAOAuthClientSecret", &CF::UAAOAuthClientSecret},
    Field{"SSHOAuthClient", &CF::SSHOAuthClient},
    Field{"OrganizationFields", &CF::OrganizationFields},
    Field{"SpaceFields", &CF::SpaceFields}, Field{"SSLDisabled", &CF::SSLDisabled},
    Field{"AsyncTimeout", &CF::AsyncTimeout}, Field{"Trace", &CF::Trace},
    Field{"ColorEnabled", &CF::ColorEnabled}, Field{"Locale", &CF::Locale},
    Field{"PluginRepos", &CF::PluginRepos}, Field{"MinCLIVersion", &CF::MinCLIVersion},
    Field{"MinRecommendedCLIVersion", &CF::MinRecommendedCLIVersion});

}  // namespace

// Keys come from kCFFields, which Unmarshal uses as well. A new member of CFConfigData needs an
// entry there to take part in either direction.
gojson::Ordered CFConfigData::ToJSON() const { return models::FieldsToJSON(*this, kCFFields); }

veyra::Result<std::string> CFConfigData::Marshal() {
  return gojson::MarshalIndent(ToJSON(), "", "  ");
}

// Loads the record from JSON text. Text that does not parse returns an error before the record is
// touched. Text of another version counts as success but leaves a default record, so the caller
// cannot tell the two successes apart by the result.
veyra::Result<> CFConfigData::Unmarshal(std::string_view bytes) {
  auto parsed = ParseRecordText(bytes, "the CF configuration record");
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_null()) {
    if (auto read = models::FieldsFromJSON(*parsed, *this, kCFFields); !read) return read;
  }
  // The version can be compared only after the fields are read, because it is one of them. For a
  // null document no field was read, so this tests the version the record already had.
  if (ConfigVersion == kCFConfigVersion) {
    // raw is taken from the whole parsed document rather than from the table's members; a null
    // document has no keys, so it becomes an empty object.
    raw = parsed->is_null() ? KeyMap::object() : ToKeyMap(*parsed);
  } else {
    // A file of another version is not ours to interpret: start over from nothing.
    *this = CFConfigData();
  }
  // After a version mismatch the reset has also removed values that were set on the record before
  // the call.
  return {};
}

// The persistor must not be null, since it is asked at once whether stored data exists. It and the
// error handler are then handed over to the holder.
std::unique_ptr<CFConfigHolder> createCFConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> persistor, ErrorHandler errHandler) {
  CFConfigData data;
  data.UAAOAuthClient = "cf";
  data.UAAOAuthClientSecret = "";
  // The community repository is preset only when nothing is stored yet, so a stored list of
  // repositories is not mixed with it. This check has to come before the persistor is moved from
  // below.
  if (!persistor->Exists()) {
    data.PluginRepos = std::vector<models::PluginRepo>{{kCFCommunityRepoName, kCFCommunityRepoURL}};
  }
  return std::make_unique<CFConfigHolder>(std::move(data), std::move(persistor),
                                          std::move(errHandler));
}

// The lambda returns by value, so the caller gets a copy and no reference into the record leaves
// the Read callback. The other getters work the same way.
std::string CFConfigHolder::APIEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.Target; });
}
std::string CFConfigHolder::APIVersion() const {
  return holder_.Read([](const CFConfigData& d) { return d.APIVersion; });
}
std::string CFConfigHolder::AuthenticationEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.AuthorizationEndpoint; });
}
models::OrganizationFields CFConfigHolder::CurrentOrganization() const {
  return holder_.Read([](const CFConfigData& d) { return d.OrganizationFields; });
}
// Both values are needed: after SetAPIEndpoint alone, with APIVersion still empty, this is false.
bool CFConfigHolder::HasAPIEndpoint() const {
  return holder_.Read(
      [](const CFConfigData& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
}
// An organization with a GUID but no name, or the reverse, does not count as targeted.
bool CFConfigHolder::HasTargetedOrganization() const {
  return holder_.Read([](const CFConfigData& d) {
    return !d.OrganizationFields.GUID.empty() && !d.OrganizationFields.Name.empty();
  });
}
// Looks at the space alone; whether an organization is targeted is a separate question for
// HasTargetedOrganization.
bool CFConfigHolder::HasTargetedSpace() const {
  return holder_.Read([](const CFConfigData& d) {
    return !d.SpaceFields.GUID.empty() && !d.SpaceFields.Name.empty();
  });
}
// Tests only that an access token is present. It is neither decoded nor checked for expiry, and a
// refresh token by itself does not count.
bool CFConfigHolder::IsLoggedIn() const {
  return holder_.Read([](const CFConfigData& d) { return !d.AccessToken.empty(); });
}
std::string CFConfigHolder::MinCFCLIVersion() const {
  return holder_.Read([](const CFConfigData& d) { return d.MinCLIVersion; });
}
std::string CFConfigHolder::MinRecommendedCFCLIVersion() const {
  return holder_.Read([](const CFConfigData& d) { return d.MinRecommendedCLIVersion; });
}
std::string CFConfigHolder::RoutingAPIEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.RoutingAPIEndpoint; });
}
std::string CFConfigHolder::SSHOAuthClient() const {
  return holder_.Read([](const CFConfigData& d) { return d.SSHOAuthClient; });
}
std::string CFConfigHolder::UAAEndpoint() const {
  return holder_.Read([](const CFConfigData& d) { return d.UaaEndpoint; });
}
std::string CFConfigHolder::UAARefreshToken() const {
  return holder_.Read([](const CFConfigData& d) { return d.RefreshToken; });
}
std::string CFConfigHolder::UAAToken() const {
  return holder_.Read([](const CFConfigData& d) { return d.AccessToken; });
}
// The address is not stored in the record but decoded from the access token at each call, so it
// follows SetUAAToken without further work. UserGUID and Username do the same.
std::string CFConfigHolder::UserEmail() const {
  return holder_.Read([](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).Email; });
}
std::string CFConfigHolder::UserGUID() const {
  return holder_.Read(
      [](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).UserGUID; });
}
std::string CFConfigHolder::Username() const {
  return holder_.Read(
      [](const CFConfigData& d) { return NewUAATokenInfo(d.AccessToken).Username; });
}

// Drops tokens and targets in a single Write but keeps the endpoints and the OAuth client
// settings, so HasAPIEndpoint is unaffected and a new login can use the same API.
void CFConfigHolder::ClearSession() {
  holder_.Write([](CFConfigData& d) {
    d.AccessToken.clear();
    d.RefreshToken.clear();
    d.OrganizationFields = {};
    d.SpaceFields = {};
  });
}
// The counterpart of ClearSession: the endpoints go while tokens, organization and space stay.
// HasAPIEndpoint becomes false, yet IsLoggedIn can still be true.
void CFConfigHolder::UnsetAPI() {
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
// Changes Target alone; the version and the other endpoints have their own setters. The lambda
// captures the argument by reference, so Write has to run it before returning, as in the setters
// below.
void CFConfigHolder::SetAPIEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.Target = endpoint; });
}
void CFConfigHolder::SetAPIVersion(const std::string& version) {
  holder_.Write([&](CFConfigData& d) { d.APIVersion = version; });
}
void CFConfigHolder::SetAuthenticationEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.AuthorizationEndpoint = endpoint; });
}
void CFConfigHolder::SetDopplerEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.DopplerEndpoint = endpoint; });
}
void CFConfigHolder::SetLoggregatorEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.LoggregatorEndpoint = endpoint; });
}
void CFConfigHolder::SetMinCFCLIVersion(const std::string& version) {
  holder_.Write([&](CFConfigData& d) { d.MinCLIVersion = version; });
}
void CFConfigHolder::SetMinRecommendedCFCLIVersion(const std::string& version) {
  holder_.Write([&](CFConfigData& d) { d.MinRecommendedCLIVersion = version; });
}
// Leaves SpaceFields as it is, so a space chosen earlier stays recorded until SetSpace or
// ClearSession changes it.
void CFConfigHolder::SetOrganization(const models::OrganizationFields& org) {
  holder_.Write([&](CFConfigData& d) { d.OrganizationFields = org; });
}
void CFConfigHolder::SetRoutingAPIEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.RoutingAPIEndpoint = endpoint; });
}
void CFConfigHolder::SetSpace(const models::SpaceFields& space) {
  holder_.Write([&](CFConfigData& d) { d.SpaceFields = space; });
}
void CFConfigHolder::SetUAAEndpoint(const std::string& endpoint) {
  holder_.Write([&](CFConfigData& d) { d.UaaEndpoint = endpoint; });
}
// The key text and the member must name the same entry of kCFFields; otherwise the token would go
// under a key that Unmarshal does not read into this member. SetUAARefreshToken has the same rule.
void CFConfigHolder::SetUAAToken(const std::string& token) {
  holder_.WriteKey("AccessToken", &CFConfigData::AccessToken, token);
}
void CFConfigHolder::SetUAARefreshToken(const std::string& token) {
  holder_.WriteKey("RefreshToken", &CFConfigData::RefreshToken, token);
}
void CFConfigHolder::SetSSLDisabled(bool disabled) {
  holder_.Write([&](CFConfigData& d) { d.SSLDisabled = disabled; });
}
void CFConfigHolder::SetLocale(const std::string& locale) {
  holder_.Write([&](CFConfigData& d) { d.Locale = locale; });
}
void CFConfigHolder::SetTrace(const std::string& trace) {
  holder_.Write([&](CFConfigData& d) { d.Trace = trace; });
}
// The setting is text, not a bool, and is stored as given without checking its value.
void CFConfigHolder::SetColorEnabled(const std::string& colorEnabled) {
  holder_.Write([&](CFConfigData& d) { d.ColorEnabled = colorEnabled; });
}

}  // namespace core_config
