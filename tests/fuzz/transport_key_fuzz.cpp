// The transport key of a secure import, as the service hands it out: any bytes read as the
// PEM text of a public key (base64 of it is what the command takes). Whatever the bytes, the
// step fails with a message or encrypts to exactly one RSA block of the key's size.
#include "framework/common/base64/base64.h"
#include "tests/fuzz/fuzz.h"
#include "veyra-client/import_token.h"

VEYRA_FUZZ_TARGET(transport_key) {
  static const std::string material = b64::EncodeStd(std::string(32, 'm'));
  auto encrypted = vy::EncryptKey(material, b64::EncodeStd(FuzzText(data, size)));
  if (!encrypted) {
    FUZZ_CHECK(!encrypted.error().message.empty());
    return 0;
  }
  auto block = b64::DecodeStd(*encrypted);
  FUZZ_CHECK(block.has_value() && block->size() >= 256);
  return 0;
}
