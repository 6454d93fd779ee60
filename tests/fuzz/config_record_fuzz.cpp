// The host's configuration records (the host file and the CF file): any bytes are read or
// refused; a record that was read writes bytes that read back into the record that writes
// the same bytes again. The stored tokens' claims are decoded as the plugin shows them.
#include "framework/ondrela/configuration/core_config/cf_config.h"
#include "framework/ondrela/configuration/core_config/od_config.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "tests/fuzz/fuzz.h"

namespace {

template <class Record>
void RecordRoundTrip(std::string_view bytes) {
  Record record;
  if (!record.Unmarshal(bytes)) return;
  auto written = record.Marshal();
  FUZZ_CHECK(written.has_value());
  Record again;
  FUZZ_CHECK(again.Unmarshal(*written).has_value());
  auto rewritten = again.Marshal();
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
}

}  // namespace

VEYRA_FUZZ_TARGET(config_record) {
  const auto bytes = FuzzText(data, size);
  RecordRoundTrip<core_config::ODConfigData>(bytes);
  RecordRoundTrip<core_config::CFConfigData>(bytes);
  core_config::ODConfigData host;
  if (host.Unmarshal(bytes)) {
    (void)core_config::NewIAMTokenInfo(host.IAMToken);
    (void)core_config::NewIAMTokenInfo(host.IAMRefreshToken);
  }
  core_config::CFConfigData cf;
  if (cf.Unmarshal(bytes)) (void)core_config::NewUAATokenInfo(cf.AccessToken);
  return 0;
}
