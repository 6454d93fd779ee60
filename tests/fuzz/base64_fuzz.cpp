// Strict base64: every decoder on arbitrary text, and each encoder's output decoded back to
// the same bytes by its own decoder.
#include "framework/common/base64.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(base64) {
  const auto text = FuzzText(data, size);
  for (auto decode : {b64::DecodeStd, b64::DecodeURL, b64::DecodeRawURL, b64::DecodeRawStd}) {
    if (auto decoded = decode(text)) FUZZ_CHECK(decoded->size() <= text.size());
  }
  const std::pair<std::string (*)(std::string_view), veyra::Result<std::string> (*)(std::string_view)>
      pairs[] = {{b64::EncodeStd, b64::DecodeStd},
                 {b64::EncodeURL, b64::DecodeURL},
                 {b64::EncodeRawURL, b64::DecodeRawURL},
                 {b64::EncodeRawStd, b64::DecodeRawStd}};
  for (const auto& [encode, decode] : pairs) {
    const auto decoded = decode(encode(text));
    FUZZ_CHECK(decoded.has_value() && *decoded == text);
  }
  // A standard decoding re-encodes to the text it came from when the text had no line breaks
  // and canonical trailing bits; whatever it is, the bytes it gave must encode and decode back.
  if (auto decoded = b64::DecodeStd(text)) {
    const auto again = b64::DecodeStd(b64::EncodeStd(*decoded));
    FUZZ_CHECK(again.has_value() && *again == *decoded);
  }
  return 0;
}
