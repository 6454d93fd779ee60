/*
 * Converts the import-token records to and from JSON. Writing a reply record first turns its two
 * optional times into JSON values, and the first failure there ends the conversion before an
 * object is built. Reading checks the shape of the value, then passes the caller's fields to a
 * FieldReader, whose Done() gives the result.
 */
#include "veyra-client/import_token.h"

#include "veyra-client/json_fields.h"

namespace vy {

gojson::Ordered ToJSON(const ImportTokenCreateRequest& request) {
  // A negative number is still written, as only zero counts as unset: 0 retrievals with 600
  // seconds gives {"expiration":600}, and two zeros give an empty object.
  gojson::Ordered out = gojson::Ordered::object();
  if (request.MaxAllowedRetrievals != 0) out["maxAllowedRetrievals"] = request.MaxAllowedRetrievals;
  if (request.ExpiresInSeconds != 0) out["expiration"] = request.ExpiresInSeconds;
  return out;
}

namespace {

// An absent time becomes JSON null, so the reply records keep the key instead of dropping it.
veyra::Result<gojson::Ordered> OptionalTime(const std::optional<timefmt::Time>& t) {
  if (!t) return gojson::Ordered(nullptr);
  auto text = TimeText(*t);
  // The error is rewrapped because TimeText's result holds a different value type.
  if (!text) return std::unexpected(text.error());
  return gojson::Ordered(*text);
}

}  // namespace

veyra::Result<gojson::Ordered> ToJSON(const ImportTokenMetadata& metadata) {
  auto created = OptionalTime(metadata.CreationDate);
  if (!created) return created;
  auto expires = OptionalTime(metadata.ExpirationDate);
  if (!expires) return expires;
  gojson::Ordered out = gojson::Ordered::object();
  out["id"] = metadata.ID;
  out["creationDate"] = *created;
  out["expirationDate"] = *expires;
  // Unlike in the creation request, zero counts are written here.
  out["maxAllowedRetrievals"] = metadata.MaxAllowedRetrievals;
  out["remainingRetrievals"] = metadata.RemainingRetrievals;
  return out;
}

veyra::Result<gojson::Ordered> ToJSON(const ImportTokenKeyResponse& response) {
  auto created = OptionalTime(response.CreationDate);
  if (!created) return created;
  auto expires = OptionalTime(response.ExpirationDate);
  if (!expires) return expires;
  gojson::Ordered out = gojson::Ordered::object();
  out["id"] = response.ID;
  out["creationDate"] = *created;
  out["expirationDate"] = *expires;
  out["payload"] = response.Payload;
  out["nonce"] = response.Nonce;
  return out;
}

veyra::Result<> FromJSON(const gojson::Ordered& value, ImportTokenMetadata& metadata) {
  if (auto ok = ExpectObject(value, "vy.ImportTokenMetadata"); !ok) return ok;
  // JSON null succeeds and leaves the caller's record as it was.
  if (value.is_null()) return {};
  FieldReader in(value, "ImportTokenMetadata");
  in.Text("id", metadata.ID);
  in.Time("creationDate", metadata.CreationDate);
  in.Time("expirationDate", metadata.ExpirationDate);
  in.Int32("maxAllowedRetrievals", metadata.MaxAllowedRetrievals);
  in.Int32("remainingRetrievals", metadata.RemainingRetrievals);
  // The reads above return nothing that is checked here, so this result must be passed on.
  return in.Done();
}

veyra::Result<> FromJSON(const gojson::Ordered& value, ImportTokenKeyResponse& response) {
  if (auto ok = ExpectObject(value, "vy.ImportTokenKeyResponse"); !ok) return ok;
  if (value.is_null()) return {};
  FieldReader in(value, "ImportTokenKeyResponse");
  in.Text("id", response.ID);
  in.Time("creationDate", response.CreationDate);
  in.Time("expirationDate", response.ExpirationDate);
  in.Text("payload", response.Payload);
  in.Text("nonce", response.Nonce);
  return in.Done();
}

}  // namespace vy
