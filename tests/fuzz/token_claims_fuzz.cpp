// Token claims: any stored token text, and any bytes as the claims segment of a well-formed
// token (so the JSON reading of the claims is reached, not only the segment splitting).
#include "framework/common/base64.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(token_claims) {
  const auto text = FuzzText(data, size);
  (void)core_config::NewIAMTokenInfo(text);
  (void)core_config::NewUAATokenInfo(text);
  const std::string token = "Bearer eyJhbGciOiJSUzI1NiJ9." + b64::EncodeRawURL(text) + ".c2ln";
  (void)core_config::NewIAMTokenInfo(token);
  (void)core_config::NewUAATokenInfo(token);
  (void)core_config::NewIAMTokenInfo(token.substr(7));
  return 0;
}
