// The transport key of a secure import, as the service hands it out: any bytes read as the
// PEM text of a public key (base64 of it is what the command takes). Whatever the bytes, the
// step fails with a message or encrypts to exactly one RSA block: as many bytes as the key's
// modulus.
//
// The modulus is read here with OpenSSL's own PEM and PKIX readers, apart from the step's. The
// two PEM readers differ on some malformed texts (header lines, padding), so every PEM block
// OpenSSL reads from a line start on is a candidate; when it reads no RSA key at all where the
// step read one, there is nothing to compare with.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <set>

#include "framework/common/base64.h"
#include "tests/fuzz/fuzz.h"
#include "veyra-client/import_token_crypto.h"

namespace {

// The modulus sizes, in bytes, of the RSA keys in the PEM blocks of `text`.
std::set<std::size_t> RSAModulusSizes(std::string_view text) {
  std::set<std::size_t> sizes;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 11, "-----BEGIN ") == 0) {
      std::unique_ptr<BIO, decltype(&BIO_free)> bio(
          BIO_new_mem_buf(text.data() + at, static_cast<int>(text.size() - at)), BIO_free);
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long len = 0;
      if (PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1) {
        const unsigned char* p = data;
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, len),
                                                                EVP_PKEY_free);
        if (key && EVP_PKEY_is_a(key.get(), "RSA")) {
          sizes.insert(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
        }
      }
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
    }
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  ERR_clear_error();
  return sizes;
}

}  // namespace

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
  const std::set<std::size_t> sizes = RSAModulusSizes(text);
  FUZZ_CHECK(sizes.empty() || sizes.contains(block->size()));
  return 0;
}
