// The key service's replies: any bytes read as a key, a key list, a policy list, import-token
// metadata and an import-token key reply. A record that was read writes JSON that reads back
// into a record that writes the same bytes.
#include "framework/common/gojson/gojson.h"
#include "tests/fuzz/fuzz.h"
#include "veyra-client/import_token.h"
#include "veyra-client/key.h"
#include "veyra-client/policy.h"

namespace {

template <class Record>
void KmsRoundTrip(const gojson::Ordered& value) {
  Record record;
  if (!vy::FromJSON(value, record)) return;
  auto written = vy::ToJSON(record);
  if (!written) return;  // a record may hold what cannot be written (a time out of range)
  const auto bytes = gojson::Marshal(*written);
  auto reparsed = gojson::Parse(bytes);
  FUZZ_CHECK(reparsed.has_value());
  Record again;
  FUZZ_CHECK(vy::FromJSON(*reparsed, again).has_value());
  auto rewritten = vy::ToJSON(again);
  FUZZ_CHECK(rewritten.has_value() && gojson::Marshal(*rewritten) == bytes);
}

}  // namespace

VEYRA_FUZZ_TARGET(kms_reply) {
  auto value = gojson::Parse(FuzzText(data, size));
  if (!value) return 0;
  KmsRoundTrip<vy::Key>(*value);
  KmsRoundTrip<vy::Keys>(*value);
  KmsRoundTrip<vy::Policy>(*value);
  KmsRoundTrip<vy::Policies>(*value);
  KmsRoundTrip<vy::ImportTokenMetadata>(*value);
  KmsRoundTrip<vy::ImportTokenKeyResponse>(*value);
  vy::KeysActionRequest action;
  (void)vy::FromJSON(*value, action);
  return 0;
}
