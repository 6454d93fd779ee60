// Token claims: any stored token text, and any bytes as the claims segment of a well-formed
// token (so the JSON reading of the claims is reached, not only the segment splitting).
//
// Whatever the bytes, the claims read round-trip: written back as the claims of a token, they
// read as the same claims (times to the second, as the claims hold them), with or without the
// type word before the token.
#include <chrono>

#include "framework/common/base64.h"
#include "framework/common/gojson/gojson.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "tests/fuzz/fuzz.h"

namespace {

using core_config::IAMTokenInfo;
using core_config::UAATokenInfo;
using TimePoint = std::chrono::system_clock::time_point;

long long Seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string TokenWith(const gojson::Ordered& claims) {
  return "Bearer eyJhbGciOiJSUzI1NiJ9." + b64::EncodeRawURL(gojson::Marshal(claims)) + ".c2ln";
}

gojson::Ordered ClaimsOf(const IAMTokenInfo& info) {
  gojson::Ordered claims = gojson::Ordered::object();
  claims["iam_id"] = info.IAMID;
  claims["id"] = info.ID;
  claims["realmid"] = info.RealmID;
  claims["identifier"] = info.Identifier;
  claims["given_name"] = info.Firstname;
  claims["family_name"] = info.Lastname;
  claims["name"] = info.Fullname;
  claims["email"] = info.UserEmail;
  claims["account"] = {{"bss", info.Accounts.AccountID},
                       {"uxs", info.Accounts.UXSAccountID},
                       {"valid", info.Accounts.Valid}};
  claims["sub"] = info.Subject;
  claims["sub_type"] = info.SubjectType;
  claims["iss"] = info.Issuer;
  claims["grant_type"] = info.GrantType;
  claims["scope"] = info.Scope;
  claims["exp"] = Seconds(info.Expiry);
  claims["iat"] = Seconds(info.IssueAt);
  return claims;
}

gojson::Ordered ClaimsOf(const UAATokenInfo& info) {
  gojson::Ordered claims = gojson::Ordered::object();
  claims["user_name"] = info.Username;
  claims["email"] = info.Email;
  claims["user_id"] = info.UserGUID;
  claims["exp"] = Seconds(info.Expiry);
  return claims;
}

bool Same(const IAMTokenInfo& a, const IAMTokenInfo& b) {
  return a.IAMID == b.IAMID && a.ID == b.ID && a.RealmID == b.RealmID &&
         a.Identifier == b.Identifier && a.Firstname == b.Firstname && a.Lastname == b.Lastname &&
         a.Fullname == b.Fullname && a.UserEmail == b.UserEmail &&
         a.Accounts.AccountID == b.Accounts.AccountID &&
         a.Accounts.UXSAccountID == b.Accounts.UXSAccountID &&
         a.Accounts.Valid == b.Accounts.Valid && a.Subject == b.Subject &&
         a.SubjectType == b.SubjectType && a.Issuer == b.Issuer && a.GrantType == b.GrantType &&
         a.Scope == b.Scope && Seconds(a.Expiry) == Seconds(b.Expiry) &&
         Seconds(a.IssueAt) == Seconds(b.IssueAt);
}

bool Same(const UAATokenInfo& a, const UAATokenInfo& b) {
  return a.Username == b.Username && a.Email == b.Email && a.UserGUID == b.UserGUID &&
         Seconds(a.Expiry) == Seconds(b.Expiry);
}

}  // namespace

VEYRA_FUZZ_TARGET(token_claims) {
  const auto text = FuzzText(data, size);
  const std::string token = "Bearer eyJhbGciOiJSUzI1NiJ9." + b64::EncodeRawURL(text) + ".c2ln";
  for (std::string_view stored : {text, std::string_view(token)}) {
    const IAMTokenInfo iam = core_config::NewIAMTokenInfo(stored);
    FUZZ_CHECK(Same(core_config::NewIAMTokenInfo(TokenWith(ClaimsOf(iam))), iam));
    const UAATokenInfo uaa = core_config::NewUAATokenInfo(stored);
    FUZZ_CHECK(Same(core_config::NewUAATokenInfo(TokenWith(ClaimsOf(uaa))), uaa));
  }
  FUZZ_CHECK(
      Same(core_config::NewIAMTokenInfo(token.substr(7)), core_config::NewIAMTokenInfo(token)));
  return 0;
}
