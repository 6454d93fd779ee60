// The token service's replies: any body read as the reply's first JSON value, then as the
// token record the client caches. A record that was read writes JSON that reads back into the
// same record.
#include "framework/common/gojson/gojson.h"
#include "framework/common/rest/client.h"
#include "framework/ondrela/authentication/records.h"
#include "tests/fuzz/fuzz.h"
#include "veyra-client/auth_token.h"

VEYRA_FUZZ_TARGET(token_reply) {
  auto value = rest::DecodeFirstValue(FuzzText(data, size));
  if (!value) return 0;
  (void)authentication::RequireObject(*value, "Token");
  vy::AuthToken token;
  if (!vy::FromJSON(*value, token)) return 0;
  const auto bytes = gojson::Marshal(vy::ToJSON(token));
  auto reparsed = gojson::Parse(bytes);
  FUZZ_CHECK(reparsed.has_value());
  vy::AuthToken again;
  FUZZ_CHECK(vy::FromJSON(*reparsed, again).has_value());
  FUZZ_CHECK(gojson::Marshal(vy::ToJSON(again)) == bytes);
  return 0;
}
