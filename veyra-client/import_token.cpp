#include "veyra-client/import_token.h"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/common/base64/base64.h"
#include "framework/common/secret/secret.h"
#include "framework/common/system.h"
#include "veyra-client/json_fields.h"

namespace vy {
namespace {

constexpr std::size_t kGCMNonceSize = 12;
constexpr std::size_t kGCMTagSize = 16;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// OpenSSL's reason for the last failure, for texts that would otherwise say nothing.
std::string OpenSSLReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown error";
}

// A line and what follows it; trailing spaces, tabs and carriage returns are dropped.
std::pair<std::string_view, std::string_view> GetLine(std::string_view data) {
  auto nl = data.find('\n');
  std::string_view line = data.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return {line, rest};
}

// The bytes of the first well-formed PEM block (its type label is not checked); a malformed
// block is skipped and the search goes on after its BEGIN line.
std::optional<std::string> FirstPEMBlock(std::string_view data) {
  constexpr std::string_view kStart = "\n-----BEGIN ";
  constexpr std::string_view kEnd = "\n-----END ";
  constexpr std::string_view kDashes = "-----";
  std::string_view rest = data;
  while (true) {
    if (rest.starts_with(kStart.substr(1))) {
      rest.remove_prefix(kStart.size() - 1);
    } else if (auto at = rest.find(kStart); at != std::string_view::npos) {
      rest.remove_prefix(at + kStart.size());
    } else {
      return std::nullopt;
    }
    auto [type_line, after_type] = GetLine(rest);
    rest = after_type;
    if (!type_line.ends_with(kDashes)) continue;
    type_line.remove_suffix(kDashes.size());

    // Optional "Name: value" header lines before the base64 body.
    bool headers = false;
    bool truncated = false;
    while (true) {
      if (rest.empty()) {
        truncated = true;
        break;
      }
      auto [line, next] = GetLine(rest);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) break;
      headers = true;
      rest = next;
    }
    if (truncated) return std::nullopt;

    std::size_t end_index = 0;
    std::size_t trailer_index = 0;
    if (!headers && rest.starts_with(kEnd.substr(1))) {
      end_index = 0;
      trailer_index = kEnd.size() - 1;
    } else {
      end_index = rest.find(kEnd);
      if (end_index == std::string_view::npos) continue;
      trailer_index = end_index + kEnd.size();
    }
    std::string_view trailer = rest.substr(trailer_index);
    std::size_t trailer_len = type_line.size() + kDashes.size();
    if (trailer.size() < trailer_len) continue;
    std::string_view rest_of_end_line = trailer.substr(trailer_len);
    trailer = trailer.substr(0, trailer_len);
    if (!trailer.starts_with(type_line) || !trailer.ends_with(kDashes)) continue;
    if (!GetLine(rest_of_end_line).first.empty()) continue;

    std::string body;
    for (char c : rest.substr(0, end_index)) {
      if (c != ' ' && c != '\t') body += c;
    }
    auto bytes = b64::DecodeStd(body);
    if (!bytes) continue;
    return *bytes;
  }
}

veyra::Result<std::unique_ptr<EVP_PKEY, PkeyFree>> ParsePKIXPublicKey(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key) {
    ERR_clear_error();
    const unsigned char* q = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<EVP_PKEY, PkeyFree> pkcs1(
        d2i_PublicKey(EVP_PKEY_RSA, nullptr, &q, static_cast<long>(der.size())));
    ERR_clear_error();
    if (pkcs1) {
      return veyra::Fail(
          "x509: failed to parse public key (use ParsePKCS1PublicKey instead for this key "
          "format)");
    }
    return veyra::Fail("asn1: structure error: not a SubjectPublicKeyInfo structure");
  }
  if (p != end) return veyra::Fail("x509: trailing data after ASN.1 of public-key");
  // The algorithms a PKIX parser knows; anything else is not understood at all.
  bool known = EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_is_a(key.get(), "EC") ||
               EVP_PKEY_is_a(key.get(), "ED25519") || EVP_PKEY_is_a(key.get(), "X25519") ||
               EVP_PKEY_is_a(key.get(), "DSA");
  if (!known) return veyra::Fail("x509: unknown public key algorithm");
  return key;
}

veyra::Result<std::string> SealGCM(const std::string& key, std::string_view iv,
                                   const std::string& plaintext) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_gcm()
                             : key.size() == 24 ? EVP_aes_192_gcm()
                                                : EVP_aes_256_gcm();
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(plaintext.size() + kGCMTagSize, '\0');
  int len = 0;
  int final_len = 0;
  auto* buffer = reinterpret_cast<unsigned char*>(out.data());
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGCMNonceSize),
                                nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), buffer, &len,
                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), buffer + len, &final_len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGCMTagSize),
                                buffer + plaintext.size()) == 1;
  if (!ok) return veyra::Fail("cipher: " + OpenSSLReason());
  return out;
}

// Transport keys below these are refused: key material is never encrypted under a key that can
// be factored or attacked through a small exponent.
constexpr int kMinTransportKeyBits = 2048;
constexpr unsigned long kMinTransportKeyExponent = 65537;

// Why an RSA transport key is too weak; nothing when it is strong enough.
std::optional<std::string> WeakTransportKey(EVP_PKEY* key) {
  const int bits = EVP_PKEY_get_bits(key);
  if (bits < kMinTransportKeyBits) {
    return fmt::format("RSA key of {} bits, at least {} are needed", bits, kMinTransportKeyBits);
  }
  BIGNUM* e = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1 || e == nullptr) {
    return std::string("RSA key without a readable public exponent");
  }
  std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(e, BN_free);
  if (BN_num_bits(e) <= 32 && BN_get_word(e) < kMinTransportKeyExponent) {
    return fmt::format("RSA public exponent {}, at least {} is needed", BN_get_word(e),
                       kMinTransportKeyExponent);
  }
  return std::nullopt;
}

}  // namespace

gojson::Ordered ToJSON(const ImportTokenCreateRequest& request) {
  gojson::Ordered out = gojson::Ordered::object();
  if (request.MaxAllowedRetrievals != 0) out["maxAllowedRetrievals"] = request.MaxAllowedRetrievals;
  if (request.ExpiresInSeconds != 0) out["expiration"] = request.ExpiresInSeconds;
  return out;
}

namespace {

veyra::Result<gojson::Ordered> OptionalTime(const std::optional<timefmt::Time>& t) {
  if (!t) return gojson::Ordered(nullptr);
  auto text = TimeText(*t);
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
  if (value.is_null()) return {};
  FieldReader in(value, "ImportTokenMetadata");
  in.Text("id", metadata.ID);
  in.Time("creationDate", metadata.CreationDate);
  in.Time("expirationDate", metadata.ExpirationDate);
  in.Int32("maxAllowedRetrievals", metadata.MaxAllowedRetrievals);
  in.Int32("remainingRetrievals", metadata.RemainingRetrievals);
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

veyra::Result<SealedNonce> encryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv) {
  auto key = b64::DecodeStd(key_material);
  if (!key)
    return veyra::Fail(fmt::format("Failed to decode key material: {}", key.error().message));
  secret::WipeOnExit wipe_key(*key);
  auto plain = b64::DecodeStd(nonce);
  if (!plain) return veyra::Fail(fmt::format("Failed to decode nonce: {}", plain.error().message));
  if (key->size() != 16 && key->size() != 24 && key->size() != 32) {
    return veyra::Fail(fmt::format("crypto/aes: invalid key size {}", key->size()));
  }
  if (!iv.empty()) {
    if (iv.size() != kGCMNonceSize) {
      return veyra::Fail(
          fmt::format("invalid IV: it must be {} bytes long, not {}", kGCMNonceSize, iv.size()));
    }
    auto sealed = SealGCM(*key, iv, *plain);
    if (!sealed) return std::unexpected(sealed.error());
    return SealedNonce{b64::EncodeStd(*sealed), std::string(iv)};
  }
  std::string fresh(kGCMNonceSize, '\0');
  if (!sys::RandomBytes(reinterpret_cast<unsigned char*>(fresh.data()), fresh.size())) {
    return veyra::Fail("cannot read random bytes for the IV");
  }
  auto sealed = SealGCM(*key, fresh, *plain);
  if (!sealed) return std::unexpected(sealed.error());
  return SealedNonce{b64::EncodeStd(*sealed), b64::EncodeStd(fresh)};
}

veyra::Result<std::string> encryptKey(std::string_view key_material, std::string_view public_key) {
  auto pem = b64::DecodeStd(public_key);
  if (!pem) return veyra::Fail(fmt::format("Failed to decode public key: {}", pem.error().message));
  auto material = b64::DecodeStd(key_material);
  if (!material) {
    return veyra::Fail(fmt::format("Failed to decode key material: {}", material.error().message));
  }
  secret::WipeOnExit wipe_material(*material);
  auto der = FirstPEMBlock(*pem);
  if (!der) return veyra::Fail("Failed to decode public key into pem format");
  auto key = ParsePKIXPublicKey(*der);
  if (!key) return veyra::Fail(fmt::format("Failed to parse public key: {}", key.error().message));
  if (!EVP_PKEY_is_a(key->get(), "RSA")) return veyra::Fail("invalid public key");
  if (auto weak = WeakTransportKey(key->get())) {
    return veyra::Fail(
        fmt::format("Failed to encrypt key: the transport key is too weak: {}", *weak));
  }

  // OAEP with SHA-256 leaves k - 2*32 - 2 bytes for the message.
  std::size_t modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key->get()));
  if (modulus < 66 || material->size() > modulus - 66) {
    return veyra::Fail("Failed to encrypt key: crypto/rsa: message too long for RSA key size");
  }
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key->get(), nullptr));
  // MGF1 is set explicitly: the service expects SHA-256 there too.
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1;
  std::string out(modulus, '\0');
  std::size_t out_len = out.size();
  ok = ok && EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len,
                              reinterpret_cast<const unsigned char*>(material->data()),
                              material->size()) == 1;
  if (!ok)
    return veyra::Fail(fmt::format("Failed to encrypt key: crypto/rsa: {}", OpenSSLReason()));
  out.resize(out_len);
  return b64::EncodeStd(out);
}

veyra::Result<SealedNonce> EncryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv) {
  return encryptNonce(key_material, nonce, iv);
}

veyra::Result<std::string> EncryptKey(std::string_view key_material, std::string_view public_key) {
  return encryptKey(key_material, public_key);
}

}  // namespace vy
