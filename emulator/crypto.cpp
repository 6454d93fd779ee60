/*
 * Wraps OpenSSL for random bytes, UUIDs, AES-GCM, RSA keys, RSA-OAEP and HMAC. Binary data passes
 * through strings by length, so zero bytes are ordinary data. AesGcmSeal and AesGcmOpen both start
 * from StartGcm and agree that the tag is the last 16 bytes of the sealed text. RSA keys travel as
 * PEM text and are parsed anew on each use. The functions share no state of their own, and smart
 * pointers free the OpenSSL objects on early returns.
 */
#include "emulator/crypto.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cctype>
#include <memory>
#include <optional>

namespace emulator {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

constexpr std::size_t kGcmIvSize = 12;
constexpr std::size_t kGcmTagSize = 16;

// The key's length alone chooses the AES variant; null stands for a length AES does not have, and
// StartGcm turns it into an error.
const EVP_CIPHER* GcmCipher(std::size_t key_size) {
  switch (key_size) {
    case 16:
      return EVP_aes_128_gcm();
    case 24:
      return EVP_aes_192_gcm();
    case 32:
      return EVP_aes_256_gcm();
    default:
      return nullptr;
  }
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Starts an AES-GCM context for sealing or opening, with the AAD already fed in.
veyra::Result<CipherCtx> StartGcm(bool encrypt, std::string_view key, std::string_view iv,
                                  std::string_view aad) {
  const EVP_CIPHER* cipher = GcmCipher(key.size());
  if (cipher == nullptr) return veyra::Fail("the AES key must be 16, 24 or 32 bytes long");
  // 12 bytes is OpenSSL's default for GCM, so the length is not set anywhere. A shorter IV would
  // be read past its end.
  if (iv.size() != kGcmIvSize) return veyra::Fail("the IV must be 12 bytes long");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // `encrypt` becomes 1 or 0, which selects the direction. A null output pointer marks the input
  // as additional data, which GCM needs before any of the text.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, Bytes(key), Bytes(iv), encrypt) != 1 ||
      (!aad.empty() &&
       EVP_CipherUpdate(ctx.get(), nullptr, &len, Bytes(aad), static_cast<int>(aad.size())) != 1)) {
    return veyra::Fail("AES-GCM set-up failed");
  }
  return ctx;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

veyra::Result<std::string> RandomBytes(std::size_t size) {
  std::string out(size, '\0');
  // A size of zero gives an empty string without asking the random source.
  if (size > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size)) != 1) {
    return veyra::Fail("the random source failed");
  }
  return out;
}

veyra::Result<std::string> NewUuid() {
  auto bytes = RandomBytes(16);
  if (!bytes) return std::unexpected(bytes.error());
  std::string& b = *bytes;
  // The high half of the byte is replaced: 0xb7 becomes 0x47, so the third group starts with 4.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);  // version 4
  // The top two bits become 10: 0xff turns into 0xbf, so the fourth group starts with 8, 9, a or
  // b.
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // A dash before these bytes lands at text positions 8, 13, 18 and 23, the ones IsUuid checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // Where char is signed, a byte of 0x80 or more would otherwise give a negative index into
    // kHex.
    auto c = static_cast<unsigned char>(b[i]);
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
  }
  return out;
}

// Checks the shape only: either letter case and any version or variant digit will pass.
bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

veyra::Result<std::string> AesGcmSeal(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view plaintext) {
  auto ctx = StartGcm(true, key, iv, aad);
  if (!ctx) return std::unexpected(ctx.error());
  // GCM does not pad, so the ciphertext is as long as the plaintext and the tag follows it: 32
  // bytes become 48.
  std::string out(plaintext.size() + kGcmTagSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int final_len = 0;
  // The final step adds no bytes in GCM but completes the tag, so the tag can be fetched only
  // after it.
  if (EVP_CipherUpdate(ctx->get(), dst, &len, Bytes(plaintext),
                       static_cast<int>(plaintext.size())) != 1 ||
      EVP_CipherFinal_ex(ctx->get(), dst + len, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, dst + plaintext.size()) !=
          1) {
    return veyra::Fail("AES-GCM encryption failed");
  }
  return out;
}

veyra::Result<std::string> AesGcmOpen(std::string_view key, std::string_view iv,
                                      std::string_view aad, std::string_view sealed) {
  // Keeps the subtraction below from wrapping round. Exactly 16 bytes are allowed: a tag over an
  // empty text.
  if (sealed.size() < kGcmTagSize) return veyra::Fail("the sealed data is too short");
  auto ctx = StartGcm(false, key, iv, aad);
  if (!ctx) return std::unexpected(ctx.error());
  std::size_t body = sealed.size() - kGcmTagSize;
  // A copy, because the control call takes a pointer to non-const data.
  std::string tag(sealed.substr(body));
  std::string out(body, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int final_len = 0;
  // The text is decrypted before it is authenticated. The tag has to be set before the final step,
  // which compares it, and `out` is returned only when that succeeds.
  if (EVP_CipherUpdate(ctx->get(), dst, &len, Bytes(sealed), static_cast<int>(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1 ||
      EVP_CipherFinal_ex(ctx->get(), dst + len, &final_len) != 1) {
    return veyra::Fail("AES-GCM authentication failed");
  }
  return out;
}

namespace {

// Accepts a null key and returns nothing for it, so GenerateRsaKeyPair need not test the generated
// key itself.
std::optional<RsaKeyPair> RsaPemPair(EVP_PKEY* key) {
  Bio priv(BIO_new(BIO_s_mem()), BIO_free);
  Bio pub(BIO_new(BIO_s_mem()), BIO_free);
  if (!key || !priv || !pub ||
      PEM_write_bio_PrivateKey(priv.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key) != 1) {
    return std::nullopt;
  }
  return RsaKeyPair{BioText(priv.get()), BioText(pub.get())};
}

}  // namespace

veyra::Result<RsaKeyPair> GenerateRsaKeyPair() {
  Pkey key(EVP_RSA_gen(2048), EVP_PKEY_free);
  auto pair = RsaPemPair(key.get());
  if (!pair) return veyra::Fail("RSA key generation failed");
  return std::move(*pair);
}

veyra::Result<RsaKeyPair> RsaKeyPairFromPem(std::string_view private_pem) {
  // The BIO reads the caller's text in place, so the view must stay valid until the key is parsed.
  Bio in(BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size())), BIO_free);
  Pkey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr,
           EVP_PKEY_free);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA ||
      EVP_PKEY_get_bits(key.get()) < 2048) {
    return veyra::Fail("not an RSA private key of at least 2048 bits in PEM");
  }
  // Both texts are written from the parsed key, which is how the public half is obtained from the
  // private PEM alone.
  auto pair = RsaPemPair(key.get());
  if (!pair) return veyra::Fail("the RSA key cannot be written as PEM");
  return std::move(*pair);
}

veyra::Result<std::string> RsaOaepDecrypt(std::string_view private_pem,
                                          std::string_view ciphertext) {
  Bio bio(BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size())), BIO_free);
  Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
           EVP_PKEY_free);
  if (!key) return veyra::Fail("the private key cannot be read");
  PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  // MGF1 is set explicitly: the import format fixes SHA-256 for both hashes.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
    return veyra::Fail("RSA-OAEP set-up failed");
  }
  // Decryption takes two calls. Without a buffer OpenSSL only reports the largest possible size,
  // 256 bytes for a 2048-bit key; the second call decrypts and sets `size` to the true length, to
  // which `out` is then cut.
  std::size_t size = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, Bytes(ciphertext), ciphertext.size()) != 1) {
    return veyra::Fail("RSA-OAEP decryption failed");
  }
  std::string out(size, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                       Bytes(ciphertext), ciphertext.size()) != 1) {
    return veyra::Fail("RSA-OAEP decryption failed");
  }
  out.resize(size);
  return out;
}

// Returns the 32 raw bytes of the MAC, not hex; the buffer is sized for the largest digest, and
// `len` tells how much of it was filled.
std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), Bytes(data), data.size(), mac, &len);
  return std::string(reinterpret_cast<const char*>(mac), len);
}

// CRYPTO_memcmp takes equally long wherever the bytes differ, so timing does not show how much of
// a guess was right. The sizes are compared first because it reads a.size() bytes from both.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace emulator
