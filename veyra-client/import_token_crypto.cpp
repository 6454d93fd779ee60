#include "veyra-client/import_token_crypto.h"

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <utility>

#include "framework/common/base64.h"
#include "framework/common/secret.h"
#include "framework/common/system/seams.h"

namespace vy {
namespace {

constexpr std::size_t kGCMNonceSize = 12;
constexpr std::size_t kGCMTagSize = 16;

// Frees an OpenSSL object with the library's own function, as std::unique_ptr's deleter.
template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};
using CipherCtxFree = Freer<EVP_CIPHER_CTX_free>;
using PkeyFree = Freer<EVP_PKEY_free>;
using PkeyCtxFree = Freer<EVP_PKEY_CTX_free>;
using PubkeyFree = Freer<X509_PUBKEY_free>;
using AlgorFree = Freer<X509_ALGOR_free>;
using BitStringFree = Freer<ASN1_BIT_STRING_free>;
using BignumFree = Freer<BN_free>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

// OpenSSL's reason for the last failure, for texts that would otherwise say nothing. The
// texts are loaded here, on the way to a failure, not at every start (see InitOpenSSL).
std::string OpenSSLReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown error";
}

// OpenSSL's first use in a process sets up its provider and algorithm tables; this command's
// process ends right after the step, so the tables are left to the end of the process instead
// of being freed at exit (as the TLS client does: MakeTlsContext). Neither the configuration
// file (the system's belongs to the system's OpenSSL) nor the error texts (a table of thousands
// of entries) are loaded here: the library loads the texts itself when a thread first records
// an error, which a sealed nonce never does, and OpenSSLReason asks for them before reading one.
//
// The random generator OpenSSL seeds for OAEP's padding is a hash DRBG over SHA-256, the digest
// the step fetches anyway, instead of the default CTR DRBG over AES-256, whose first use would
// fetch every cipher of the library for a step that uses none (both are SP 800-90A generators
// of 256-bit strength, seeded from the operating system alike). The choice only takes where the
// process has not drawn random bytes from OpenSSL yet, as a command's process has not.
void InitOpenSSL() {
  static const bool once = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    // It fails only where the generators exist already (then the library's default stays).
    if (RAND_set_DRBG_type(nullptr, "HASH-DRBG", nullptr, nullptr, "SHA256") != 1) {
      ERR_clear_error();
    }
    return true;
  }();
  (void)once;
}

// The algorithms are fetched once per process and kept: a fetch looks the name up in the
// provider's tables, which an implicit fetch (EVP_aes_256_gcm(), EVP_sha256()) would do again
// at every use. Only the key size in use is fetched.
const EVP_CIPHER* AesGcm(std::size_t key_size) {
  const auto fetch = [](const char* name) {
    InitOpenSSL();
    return EVP_CIPHER_fetch(nullptr, name, nullptr);
  };
  switch (key_size) {
    case 16: {
      static EVP_CIPHER* const cipher = fetch("AES-128-GCM");
      return cipher;
    }
    case 24: {
      static EVP_CIPHER* const cipher = fetch("AES-192-GCM");
      return cipher;
    }
    default: {
      static EVP_CIPHER* const cipher = fetch("AES-256-GCM");
      return cipher;
    }
  }
}

const EVP_MD* Sha256() {
  static EVP_MD* const digest = [] {
    InitOpenSSL();
    return EVP_MD_fetch(nullptr, "SHA256", nullptr);
  }();
  return digest;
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

}  // namespace

// A malformed block is skipped and the search goes on after its BEGIN line.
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

namespace {

const unsigned char* Bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

// The algorithm a SubjectPublicKeyInfo names: RSA, which is read and checked; EC, which is
// read; others a PKIX parser knows (ECDH, Ed25519, X25519, DSA), which are well formed for
// this step's purpose without being read, as none of them is a key to encrypt under; anything
// else is unknown.
enum class Algorithm { kRSA, kEC, kOtherKnown, kUnknown };

Algorithm AlgorithmOf(const ASN1_OBJECT* oid) {
  switch (OBJ_obj2nid(oid)) {
    case NID_rsaEncryption:
      return Algorithm::kRSA;
    case NID_X9_62_id_ecPublicKey:
      return Algorithm::kEC;
    case NID_ED25519:
    case NID_X25519:
    case NID_dsa:
      return Algorithm::kOtherKnown;
    default:
      break;
  }
  // 1.3.132.1.12, id-ecDH (an EC key restricted to key agreement), has no name in OpenSSL.
  using std::string_view_literals::operator""sv;
  const std::string_view id(reinterpret_cast<const char*>(OBJ_get0_data(oid)), OBJ_length(oid));
  return id == "\x2b\x81\x04\x01\x0c"sv ? Algorithm::kOtherKnown : Algorithm::kUnknown;
}

// Whether an RSA key is one at all: an odd modulus of 128 to 8192 bits and an odd exponent
// from 3 to below the modulus (both are read as unsigned numbers). Anything else (an even
// modulus has the factor 2) is a malformed key, refused as the structure it came in. No service
// issues keys above 8192 bits, and the limit bounds the work an untrusted key can ask for.
bool WellFormedRSA(const EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  const bool read = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
  Bignum modulus(n);
  Bignum exponent(e);
  if (!read || n == nullptr || e == nullptr) return false;
  const int bits = BN_num_bits(n);
  return BN_is_odd(n) && bits >= 128 && bits <= 8192 && BN_is_odd(e) && BN_num_bits(e) >= 2 &&
         BN_cmp(e, n) < 0;
}

// Why DER bytes that are not a usable SubjectPublicKeyInfo were refused. A bare RSAPublicKey
// (PKCS #1) is the usual mistake: say so.
std::unexpected<veyra::Error> NotPKIX(const std::string& der) {
  const unsigned char* p = Bytes(der);
  Pkey pkcs1(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (pkcs1 && p == Bytes(der) + der.size() && WellFormedRSA(pkcs1.get())) {
    return veyra::Fail(
        "x509: failed to parse public key (use ParsePKCS1PublicKey instead for this key "
        "format)");
  }
  return veyra::Fail("asn1: structure error: not a SubjectPublicKeyInfo structure");
}

// An RSA key read from a SubjectPublicKeyInfo in definite-length DER: the two parts of the
// structure as X.509 reads them (an AlgorithmIdentifier naming rsaEncryption, then the BIT
// STRING), and the PKCS #1 key in the BIT STRING as X.509's RSA reader takes it. The library's
// general reader (d2i_X509_PUBKEY) reads the same key through its decoder chain, whose first
// use builds a decoder for every key type and format; nothing when anything differs from this
// common case, which the general reader then judges.
struct DirectRSA {
  Pkey key;
  int parameters = V_ASN1_UNDEF;
  const unsigned char* end = nullptr;  // just past the structure
};

std::optional<DirectRSA> ReadRSADirect(const std::string& der) {
  const unsigned char* p = Bytes(der);
  long length = 0;
  int tag = 0;
  int xclass = 0;
  // Exactly "constructed, definite length, no error".
  if (ASN1_get_object(&p, &length, &tag, &xclass, static_cast<long>(der.size())) !=
          V_ASN1_CONSTRUCTED ||
      tag != V_ASN1_SEQUENCE || xclass != V_ASN1_UNIVERSAL) {
    ERR_clear_error();
    return std::nullopt;
  }
  const unsigned char* const end = p + length;
  std::unique_ptr<X509_ALGOR, AlgorFree> identifier(d2i_X509_ALGOR(nullptr, &p, length));
  if (!identifier) {
    ERR_clear_error();
    return std::nullopt;
  }
  const ASN1_OBJECT* oid = nullptr;
  int parameters = V_ASN1_UNDEF;
  X509_ALGOR_get0(&oid, &parameters, nullptr, identifier.get());
  if (oid == nullptr || OBJ_obj2nid(oid) != NID_rsaEncryption) return std::nullopt;
  std::unique_ptr<ASN1_BIT_STRING, BitStringFree> bits(
      d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(end - p)));
  if (!bits || p != end) {
    ERR_clear_error();
    return std::nullopt;
  }
  const unsigned char* k = ASN1_STRING_get0_data(bits.get());
  Pkey key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &k, ASN1_STRING_length(bits.get())));
  if (!key) {
    ERR_clear_error();
    return std::nullopt;
  }
  return DirectRSA{std::move(key), parameters, end};
}

// The RSA key of a SubjectPublicKeyInfo; nothing when the structure holds a key of another
// algorithm that a PKIX parser knows.
veyra::Result<Pkey> ParsePKIXPublicKey(const std::string& der) {
  InitOpenSSL();
  if (auto direct = ReadRSADirect(der)) {
    // The same checks, in the same order, as below.
    if ((direct->parameters != V_ASN1_NULL && direct->parameters != V_ASN1_UNDEF) ||
        !WellFormedRSA(direct->key.get())) {
      return NotPKIX(der);
    }
    if (direct->end != Bytes(der) + der.size()) {
      return veyra::Fail("x509: trailing data after ASN.1 of public-key");
    }
    return std::move(direct->key);
  }
  const unsigned char* p = Bytes(der);
  std::unique_ptr<X509_PUBKEY, PubkeyFree> info(
      d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!info) return NotPKIX(der);
  X509_ALGOR* identifier = nullptr;
  X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &identifier, info.get());
  const ASN1_OBJECT* oid = nullptr;
  int parameters = V_ASN1_UNDEF;
  X509_ALGOR_get0(&oid, &parameters, nullptr, identifier);
  const Algorithm algorithm = oid != nullptr ? AlgorithmOf(oid) : Algorithm::kUnknown;
  if (algorithm == Algorithm::kOtherKnown) return Pkey();
  if (algorithm == Algorithm::kUnknown) return veyra::Fail("x509: unknown public key algorithm");
  // The key is read with the structure; what could not be read is malformed. An RSA key's
  // algorithm has no parameters (NULL, or none at all).
  EVP_PKEY* key = X509_PUBKEY_get0(info.get());
  ERR_clear_error();
  if (key == nullptr ||
      (algorithm == Algorithm::kRSA &&
       ((parameters != V_ASN1_NULL && parameters != V_ASN1_UNDEF) || !WellFormedRSA(key)))) {
    return NotPKIX(der);
  }
  if (p != Bytes(der) + der.size()) {
    return veyra::Fail("x509: trailing data after ASN.1 of public-key");
  }
  if (algorithm != Algorithm::kRSA) return Pkey();
  EVP_PKEY_up_ref(key);
  return Pkey(key);
}

veyra::Result<std::string> SealGCM(const std::string& key, std::string_view iv,
                                   const std::string& plaintext) {
  const EVP_CIPHER* cipher = AesGcm(key.size());
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(plaintext.size() + kGCMTagSize, '\0');
  int len = 0;
  int final_len = 0;
  auto* buffer = reinterpret_cast<unsigned char*>(out.data());
  // GCM's IV is 12 bytes unless set otherwise, the size used here (kGCMNonceSize).
  bool ok = cipher != nullptr && ctx &&
            EVP_EncryptInit_ex2(ctx.get(), cipher, Bytes(key), Bytes(iv), nullptr) == 1 &&
            EVP_EncryptUpdate(ctx.get(), buffer, &len, Bytes(plaintext),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), buffer + len, &final_len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGCMTagSize),
                                buffer + plaintext.size()) == 1;
  // Freeing the context wipes its key schedule.
  if (!ok) return veyra::Fail("cipher: " + OpenSSLReason());
  return out;
}

// Transport keys below these are refused: key material is never encrypted under a key that can
// be factored or attacked through a small exponent.
constexpr int kMinTransportKeyBits = 2048;
constexpr unsigned long kMinTransportKeyExponent = 65537;

// Why an RSA transport key is too weak; nothing when it is strong enough.
std::optional<std::string> WeakTransportKey(const EVP_PKEY* key) {
  const int bits = EVP_PKEY_get_bits(key);
  if (bits < kMinTransportKeyBits) {
    return fmt::format("RSA key of {} bits, at least {} are needed", bits, kMinTransportKeyBits);
  }
  BIGNUM* e = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1 || e == nullptr) {
    ERR_clear_error();
    return std::string("RSA key without a readable public exponent");
  }
  Bignum exponent(e);
  if (BN_num_bits(e) <= 32 && BN_get_word(e) < kMinTransportKeyExponent) {
    return fmt::format("RSA public exponent {}, at least {} is needed", BN_get_word(e),
                       kMinTransportKeyExponent);
  }
  return std::nullopt;
}

}  // namespace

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
  if (!*key) return veyra::Fail("invalid public key");
  if (auto weak = WeakTransportKey(key->get())) {
    return veyra::Fail(
        fmt::format("Failed to encrypt key: the transport key is too weak: {}", *weak));
  }

  // OAEP with SHA-256 leaves k - 2*32 - 2 bytes for the message.
  const auto modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key->get()));
  if (modulus < 66 || material->size() > modulus - 66) {
    return veyra::Fail("Failed to encrypt key: crypto/rsa: message too long for RSA key size");
  }
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
  // SHA-256 for OAEP and for MGF1 (the service expects it in both places), empty label.
  const EVP_MD* sha256 = Sha256();
  bool ok = sha256 != nullptr && ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), sha256) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), sha256) == 1;
  std::string out(modulus, '\0');
  std::size_t out_len = out.size();
  ok = ok && EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len,
                              Bytes(*material), material->size()) == 1;
  if (!ok) {
    return veyra::Fail(fmt::format("Failed to encrypt key: crypto/rsa: {}", OpenSSLReason()));
  }
  out.resize(out_len);
  return b64::EncodeStd(out);
}

void KeepOpenSSLToOneStep() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG |
                          OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS,
                      nullptr);
}

veyra::Result<SealedNonce> EncryptNonce(std::string_view key_material, std::string_view nonce,
                                        std::string_view iv) {
  return encryptNonce(key_material, nonce, iv);
}

veyra::Result<std::string> EncryptKey(std::string_view key_material, std::string_view public_key) {
  return encryptKey(key_material, public_key);
}

}  // namespace vy
