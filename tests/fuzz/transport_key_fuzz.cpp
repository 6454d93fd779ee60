// The transport key of a secure import, as the service hands it out: any bytes read as the
// PEM text of a public key (base64 of it is what the command takes). Whatever the bytes, the
// step fails with a message or encrypts to exactly one RSA block: as many bytes as the modulus
// of the key in the block it chose (the first well-formed PEM block; a malformed one is
// skipped), read again here by OpenSSL's PKIX reader from that block's bytes.
//
// The block is the step's own choice, not OpenSSL's PEM reader's: the two readers differ on
// malformed text (OpenSSL takes any control character at a line's end as white space, and
// wants a blank line after header lines, which this one does not), so on such text they can
// pick different blocks, and neither is a measure of the other.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "framework/common/base64.h"
#include "tests/fuzz/fuzz.h"
#include "veyra-client/import_token_crypto.h"

VEYRA_FUZZ_TARGET(transport_key) {
  static const std::string material = b64::EncodeStd(std::string(32, 'm'));
  const std::string_view text = FuzzText(data, size);
  auto encrypted = vy::EncryptKey(material, b64::EncodeStd(text));
  if (!encrypted) {
    FUZZ_CHECK(!encrypted.error().message.empty());
    return 0;
  }
  auto block = b64::DecodeStd(*encrypted);
  FUZZ_CHECK(block.has_value());
  const auto der = vy::FirstPEMBlock(text);
  FUZZ_CHECK(der.has_value());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der->data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())), EVP_PKEY_free);
  FUZZ_CHECK(key != nullptr);
  FUZZ_CHECK(EVP_PKEY_is_a(key.get(), "RSA"));
  FUZZ_CHECK(block->size() == static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
  return 0;
}
