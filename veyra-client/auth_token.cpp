/*
 * Writes the token record as JSON and fills it from a token reply. The expiration moment takes no
 * part in either direction; the client works it out after a successful exchange.
 */
#include "veyra-client/auth_token.h"

#include "veyra-client/json_fields.h"

namespace vy {

gojson::Ordered ToJSON(const AuthToken& token) {
  gojson::Ordered out = gojson::Ordered::object();
  if (!token.AccessToken.empty()) out["access_token"] = token.AccessToken;
  if (!token.RefreshToken.empty()) out["refresh_token"] = token.RefreshToken;
  out["expires_in"] = token.ExpiresInSeconds;
  out["token_type"] = token.Type;
  return out;
}

veyra::Result<> FromJSON(const gojson::Ordered& value, AuthToken& token) {
  if (auto ok = ExpectObject(value, "vy.AuthToken"); !ok) return ok;
  // A null reply counts as success and leaves the record untouched.
  if (value.is_null()) return {};
  FieldReader in(value, "AuthToken");
  in.Text("access_token", token.AccessToken);
  in.Text("refresh_token", token.RefreshToken);
  in.Int32("expires_in", token.ExpiresInSeconds);
  in.Text("token_type", token.Type);
  return in.Done();
}

}  // namespace vy
