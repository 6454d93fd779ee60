// Claims read from the access tokens the host stores. Nothing is verified: the plugin only
// shows who is logged in; the services check the token themselves.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace core_config {

/// The account claim of a platform access token.
struct AccountsInfo {
  std::string AccountID;     ///< "bss"
  std::string UXSAccountID;  ///< "uxs"
  bool Valid = false;        ///< "valid"
};

/// Claims of the platform's access token ("IAMToken").
struct IAMTokenInfo {
  std::string IAMID;                              ///< "iam_id"
  std::string ID;                                 ///< "id"
  std::string RealmID;                            ///< "realmid"
  std::string Identifier;                         ///< "identifier"
  std::string Firstname;                          ///< "given_name"
  std::string Lastname;                           ///< "family_name"
  std::string Fullname;                           ///< "name"
  std::string UserEmail;                          ///< "email"
  AccountsInfo Accounts;                          ///< "account"
  std::string Subject;                            ///< "sub"
  std::string SubjectType;                        ///< "sub_type"
  std::string Issuer;                             ///< "iss"
  std::string GrantType;                          ///< "grant_type"
  std::string Scope;                              ///< "scope"
  std::chrono::system_clock::time_point Expiry;   ///< "exp"
  std::chrono::system_clock::time_point IssueAt;  ///< "iat"
};

/// Claims of a CF access token ("AccessToken").
struct UAATokenInfo {
  std::string Username;                          ///< "user_name"
  std::string Email;                             ///< "email"
  std::string UserGUID;                          ///< "user_id"
  std::chrono::system_clock::time_point Expiry;  ///< "exp"
};

/// The claims of a stored token (an optional type word and space may precede it); a token
/// that does not decode gives the empty claims.
IAMTokenInfo NewIAMTokenInfo(std::string_view token);
/// The claims of a stored CF token; a token that does not decode gives the empty claims.
UAATokenInfo NewUAATokenInfo(std::string_view token);

}  // namespace core_config
