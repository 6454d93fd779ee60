#include "veyra-client/import_token.h"

#include <fmt/format.h>
#include <mbedtls/asn1.h>
#include <mbedtls/bignum.h>
#include <mbedtls/error.h>
#include <mbedtls/gcm.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <array>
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

// The two local steps use mbed TLS: it needs no set-up at run time, where OpenSSL 3 spends
// 8 to 11 million instructions fetching its algorithm tables before the first cipher runs, and
// these commands do nothing else.

// A public key parsed from a PKIX structure; wiped and freed with the object.
class PublicKey {
 public:
  PublicKey() { mbedtls_pk_init(&pk_); }
  ~PublicKey() { mbedtls_pk_free(&pk_); }
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
  mbedtls_pk_context* get() { return &pk_; }

 private:
  mbedtls_pk_context pk_;
};

// mbed TLS's text for a failure, for messages that would otherwise say nothing.
std::string MbedReason(int code) {
  std::array<char, 160> text{};
  mbedtls_strerror(code, text.data(), text.size());
  return text.data();
}

// The process's random source, as mbed TLS calls it.
int SystemRandom(void*, unsigned char* out, std::size_t size) {
  return sys::RandomBytes(out, size) ? 0 : MBEDTLS_ERR_ERROR_GENERIC_ERROR;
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

const unsigned char* Bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

// Whether a SubjectPublicKeyInfo names an algorithm a PKIX parser knows but mbed TLS does not
// read (Ed25519, X25519, DSA): such a key is well formed, only not one to encrypt under.
bool OtherKnownAlgorithm(std::string_view der) {
  auto* p = const_cast<unsigned char*>(Bytes(der));
  const unsigned char* end = p + der.size();
  std::size_t length = 0;
  mbedtls_asn1_buf oid{};
  mbedtls_asn1_buf params{};
  if (mbedtls_asn1_get_tag(&p, end, &length, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) !=
          0 ||
      mbedtls_asn1_get_alg(&p, p + length, &oid, &params) != 0) {
    return false;
  }
  using std::string_view_literals::operator""sv;
  const std::string_view id(reinterpret_cast<const char*>(oid.p), oid.len);
  return id == "\x2b\x65\x70"sv ||                // 1.3.101.112, Ed25519
         id == "\x2b\x65\x6e"sv ||                // 1.3.101.110, X25519
         id == "\x2a\x86\x48\xce\x38\x04\x01"sv;  // 1.2.840.10040.4.1, DSA
}

enum class KeyKind { kRSA, kOther };

veyra::Result<KeyKind> ParsePKIXPublicKey(const std::string& der, PublicKey& key) {
  auto* p = const_cast<unsigned char*>(Bytes(der));
  const unsigned char* end = p + der.size();
  const int parsed = mbedtls_pk_parse_subpubkey(&p, end, key.get());
  if (parsed == MBEDTLS_ERR_PK_UNKNOWN_PK_ALG) {
    if (OtherKnownAlgorithm(der)) return KeyKind::kOther;
    return veyra::Fail("x509: unknown public key algorithm");
  }
  if (parsed != 0) {
    // A bare RSAPublicKey (PKCS #1) is the usual mistake: say so.
    PublicKey pkcs1;
    if (mbedtls_pk_parse_public_key(pkcs1.get(), Bytes(der), der.size()) == 0) {
      return veyra::Fail(
          "x509: failed to parse public key (use ParsePKCS1PublicKey instead for this key "
          "format)");
    }
    return veyra::Fail("asn1: structure error: not a SubjectPublicKeyInfo structure");
  }
  if (p != end) return veyra::Fail("x509: trailing data after ASN.1 of public-key");
  return mbedtls_pk_get_type(key.get()) == MBEDTLS_PK_RSA ? KeyKind::kRSA : KeyKind::kOther;
}

veyra::Result<std::string> SealGCM(const std::string& key, std::string_view iv,
                                   const std::string& plaintext) {
  mbedtls_gcm_context gcm;
  mbedtls_gcm_init(&gcm);
  std::string out(plaintext.size() + kGCMTagSize, '\0');
  auto* buffer = reinterpret_cast<unsigned char*>(out.data());
  int failed = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, Bytes(key),
                                  static_cast<unsigned>(key.size() * 8));
  if (failed == 0) {
    failed = mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, plaintext.size(), Bytes(iv),
                                       iv.size(), nullptr, 0, Bytes(plaintext), buffer, kGCMTagSize,
                                       buffer + plaintext.size());
  }
  mbedtls_gcm_free(&gcm);  // wipes the key schedule
  if (failed != 0) return veyra::Fail("cipher: " + MbedReason(failed));
  return out;
}

// Transport keys below these are refused: key material is never encrypted under a key that can
// be factored or attacked through a small exponent.
constexpr std::size_t kMinTransportKeyBits = 2048;
constexpr mbedtls_mpi_sint kMinTransportKeyExponent = 65537;

// Why an RSA transport key is too weak; nothing when it is strong enough.
std::optional<std::string> WeakTransportKey(mbedtls_pk_context* key) {
  const std::size_t bits = mbedtls_pk_get_bitlen(key);
  if (bits < kMinTransportKeyBits) {
    return fmt::format("RSA key of {} bits, at least {} are needed", bits, kMinTransportKeyBits);
  }
  mbedtls_mpi e;
  mbedtls_mpi_init(&e);
  std::optional<std::string> weak;
  if (mbedtls_rsa_export(mbedtls_pk_rsa(*key), nullptr, nullptr, nullptr, nullptr, &e) != 0) {
    weak = "RSA key without a readable public exponent";
  } else if (mbedtls_mpi_cmp_int(&e, kMinTransportKeyExponent) < 0) {
    std::array<char, 16> text{};
    std::size_t written = 0;
    mbedtls_mpi_write_string(&e, 10, text.data(), text.size(), &written);
    weak = fmt::format("RSA public exponent {}, at least {} is needed", text.data(),
                       kMinTransportKeyExponent);
  }
  mbedtls_mpi_free(&e);
  return weak;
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
  PublicKey key;
  auto kind = ParsePKIXPublicKey(*der, key);
  if (!kind)
    return veyra::Fail(fmt::format("Failed to parse public key: {}", kind.error().message));
  if (*kind != KeyKind::kRSA) return veyra::Fail("invalid public key");
  if (auto weak = WeakTransportKey(key.get())) {
    return veyra::Fail(
        fmt::format("Failed to encrypt key: the transport key is too weak: {}", *weak));
  }

  // OAEP with SHA-256 leaves k - 2*32 - 2 bytes for the message.
  const std::size_t modulus = mbedtls_pk_get_len(key.get());
  if (modulus < 66 || material->size() > modulus - 66) {
    return veyra::Fail("Failed to encrypt key: crypto/rsa: message too long for RSA key size");
  }
  // SHA-256 for OAEP and for MGF1 (mbed TLS uses the one hash for both), empty label.
  mbedtls_rsa_set_padding(mbedtls_pk_rsa(*key.get()), MBEDTLS_RSA_PKCS_V21, MBEDTLS_MD_SHA256);
  std::string out(modulus, '\0');
  std::size_t out_len = 0;
  const int failed = mbedtls_pk_encrypt(key.get(), Bytes(*material), material->size(),
                                        reinterpret_cast<unsigned char*>(out.data()), &out_len,
                                        out.size(), SystemRandom, nullptr);
  if (failed != 0) {
    return veyra::Fail(fmt::format("Failed to encrypt key: crypto/rsa: {}", MbedReason(failed)));
  }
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
