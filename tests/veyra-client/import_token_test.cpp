/*
 * Checks how key material and nonces are sealed for import, and the two import token requests. The
 * sealing tests hand base64 text to EncryptNonce and EncryptKey, decode the result and open it
 * with direct OpenSSL calls, which must give back the plaintext that went in. The error tests run
 * tables of bad inputs, where a row with two faults fixes which one is reported first; many of the
 * odd RSA keys are made from one shared 2048-bit key by re-encoding it or by altering its bytes or
 * numbers. The request test queues an answer on the fixture's server, calls the client, then
 * inspects the request that the server recorded.
 */
#include "veyra-client/import_token.h"
#include "veyra-client/import_token_crypto.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "framework/common/base64.h"
#include "framework/common/system/seams.h"
#include "tests/support/test_data.h"
#include "tests/veyra-client/service_fixture.h"

namespace {

using vytest::Answer;

// Lets unique_ptr own an EVP_PKEY by dropping one reference on release; unique_ptr does not call
// it for a null key.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Writes the public half as a SubjectPublicKeyInfo block, even when the key holds a private half.
std::string PublicPEM(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The data pointer leads into the BIO's own buffer, so the text must be copied out before the
  // BIO is freed.
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

// The key is generated on first use and kept for the rest of the process, since generating RSA
// keys is slow. The callers rely on getting the same key each time: what is encrypted under its
// public half is opened with its private half. Treat it as read-only.
const Pkey& Rsa2048() {
  static Pkey key(EVP_RSA_gen(2048));
  return key;
}

// Decrypts with the private half of the key. A failure comes back as a marker text instead of an
// error, so the caller's comparison with the expected plaintext fails and prints it.
std::string OpenOAEP(EVP_PKEY* key, const std::string& ciphertext) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY_decrypt_init(ctx.get());
  EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
  // OpenSSL's default digest for OAEP is SHA-1. Setting SHA-256 for both the label hash and the
  // mask generation makes decryption fail if the sealing side used another digest for either.
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256());
  EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256());
  std::string out(512, '\0');
  // Goes in as the room available and comes out as the plaintext's length. The 512 bytes are
  // ample: a 2048-bit key yields at most 256.
  std::size_t len = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(ciphertext.data()),
                       ciphertext.size()) != 1) {
    return "<decryption failed>";
  }
  out.resize(len);
  return out;
}

// Opens AES-GCM output laid out as the ciphertext followed by its 16-byte tag; `sealed` must hold
// at least those 16 bytes. All three arguments are raw bytes, not base64. The key's length picks
// the cipher, and any length other than 16 or 24 is taken as AES-256.
std::string OpenGCM(const std::string& key, const std::string& iv, const std::string& sealed) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_gcm()
                             : key.size() == 24 ? EVP_aes_192_gcm()
                                                : EVP_aes_256_gcm();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  std::string body = sealed.substr(0, sealed.size() - 16);
  std::string tag = sealed.substr(sealed.size() - 16);
  std::string out(body.size() + 16, '\0');
  int len = 0, fin = 0;
  // The cipher is set first without key or IV, because the IV's length has to be known before the
  // IV itself is handed over in the second call.
  EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                    reinterpret_cast<const unsigned char*>(body.data()),
                    static_cast<int>(body.size()));
  // The expected tag must be in place before the final call, which is the step that compares it.
  // Until then the decrypted bytes are unauthenticated, so they are returned only after that call
  // succeeds.
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) !=
      1) {
    return "<authentication failed>";
  }
  // GCM adds no padding, so the plaintext is as long as the ciphertext; this cuts off the 16 spare
  // bytes.
  out.resize(static_cast<std::size_t>(len + fin));
  return out;
}

std::string Bytes(std::size_t n, char fill) { return std::string(n, fill); }

// A PEM block around DER bytes (one base64 line; the block's label is not checked).
std::string PemOf(const std::string& der) {
  return "-----BEGIN PUBLIC KEY-----\n" + b64::EncodeStd(der) + "\n-----END PUBLIC KEY-----\n";
}

// A key's DER bytes from an OpenSSL encoder: i2d_PUBKEY for a SubjectPublicKeyInfo,
// i2d_PublicKey for a bare PKCS #1 key.
std::string Der(EVP_PKEY* key, int (*encode)(const EVP_PKEY*, unsigned char**)) {
  // A null pointer makes the encoder allocate the buffer itself, which is why it is released with
  // OPENSSL_free below.
  unsigned char* der = nullptr;
  int len = encode(key, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

// The PEM text of an RSA public key made of the 2048-bit key's modulus plus `add_to_modulus`
// and the given exponent: a key no generator makes, as a key from the wire can be.
std::string ForgedRsaPEM(unsigned long add_to_modulus, unsigned long exponent) {
  BIGNUM* n = nullptr;
  // With a null target OpenSSL allocates a new BIGNUM, so the addition below changes a copy and
  // leaves the shared key as it was.
  EVP_PKEY_get_bn_param(Rsa2048().get(), OSSL_PKEY_PARAM_RSA_N, &n);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> modulus(n, BN_free);
  // An RSA modulus is a product of two odd primes and therefore odd: adding 1 makes it even,
  // adding 0 keeps the genuine modulus.
  BN_add_word(n, add_to_modulus);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
  BN_set_word(e.get(), exponent);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  // The builder refers to the numbers without copying them, so both must live until
  // OSSL_PARAM_BLD_to_param has run.
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx.get());
  // Assembles a key from the given numbers instead of generating one, which is how an impossible
  // modulus or exponent gets into a PEM block.
  EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get());
  Pkey owned(key);
  return PublicPEM(owned.get());
}

// Covers the three AES key sizes, then seals the same input twice: the IV must differ between
// calls, because GCM loses its protection when an IV repeats under one key.
TEST(EncryptNonce, SealsTheNonceUnderTheKeyMaterialWithAFreshIV) {
  for (std::size_t key_size : {16u, 24u, 32u}) {
    const std::string key = Bytes(key_size, 'k');
    const std::string nonce = Bytes(32, 'n');
    auto sealed = vy::EncryptNonce(b64::EncodeStd(key), b64::EncodeStd(nonce), "");
    ASSERT_TRUE(sealed) << sealed.error().message;
    // The 32-byte nonce plus the 16-byte tag make 48 bytes, which is 64 base64 characters; the
    // 12-byte IV makes 16.
    EXPECT_EQ(sealed->EncryptedNonce.size(), 64u);
    EXPECT_EQ(sealed->IV.size(), 16u);
    auto iv = b64::DecodeStd(sealed->IV);
    auto bytes = b64::DecodeStd(sealed->EncryptedNonce);
    ASSERT_TRUE(iv && bytes);
    EXPECT_EQ(bytes->size(), 48u);
    EXPECT_EQ(OpenGCM(key, *iv, *bytes), nonce) << "key of " << key_size << " bytes";
  }

  const std::string key = b64::EncodeStd(Bytes(32, 'k'));
  const std::string nonce = b64::EncodeStd("nonce");
  auto first = vy::EncryptNonce(key, nonce, "");
  auto second = vy::EncryptNonce(key, nonce, "");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->IV, second->IV);
  EXPECT_NE(first->EncryptedNonce, second->EncryptedNonce);
}

TEST(EncryptNonce, IVComesFromTheRandomSeamOrTheCallerAsGiven) {
  // This source fills the buffer with 1, 2, 3 and so on, so the expected IV is the bytes 1 to 12.
  // Starting at 1 keeps a zero byte out of the literal below, where it would end the string early.
  sys::SetRandom([](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i + 1);
    return true;
  });
  auto sealed = vy::EncryptNonce(b64::EncodeStd(Bytes(16, 'k')), b64::EncodeStd("abc"), "");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->IV,
            b64::EncodeStd(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c")));

  // When no random bytes can be had, sealing must fail rather than go on with an IV that was never
  // filled.
  sys::SetRandom([](unsigned char*, std::size_t) { return false; });
  EXPECT_FALSE(vy::EncryptNonce(b64::EncodeStd(Bytes(16, 'k')), b64::EncodeStd("abc"), ""));
  // The replacement was set through a free function, not on an object of this test, so it is taken
  // out here before other code draws random bytes.
  sys::SetRandom(nullptr);

  // A caller's IV is used as its own 12 bytes and handed back unchanged.
  auto given =
      vy::EncryptNonce(b64::EncodeStd(Bytes(16, 'k')), b64::EncodeStd("abc"), "twelve-bytes");
  ASSERT_TRUE(given) << given.error().message;
  // A caller's IV is raw bytes and comes back as such, whereas a generated one comes back in
  // base64.
  EXPECT_EQ(given->IV, "twelve-bytes");
  EXPECT_EQ(OpenGCM(Bytes(16, 'k'), "twelve-bytes", *b64::DecodeStd(given->EncryptedNonce)), "abc");
  auto short_iv = vy::EncryptNonce(b64::EncodeStd(Bytes(16, 'k')), b64::EncodeStd("abc"), "short");
  ASSERT_FALSE(short_iv);
  EXPECT_EQ(short_iv.error().message, "invalid IV: it must be 12 bytes long, not 5");
}

TEST(EncryptNonce, ReportsTheFirstBadInput) {
  const std::string good_key = b64::EncodeStd(Bytes(32, 'k'));
  struct Case {
    std::string key, nonce, error;
  };
  // In the first row both inputs are bad and the key's error is expected, so the key is decoded
  // before the nonce. The second nonce lacks one padding character. The 20-byte key is valid
  // base64 but no AES key size. Decoding errors are taken from b64::DecodeStd itself, so only the
  // text in front of them is fixed here.
  const std::vector<Case> cases = {
      {"Zm9", "also bad",
       "Failed to decode key material: " + b64::DecodeStd("Zm9").error().message},
      {good_key, "Zm9vYg=", "Failed to decode nonce: " + b64::DecodeStd("Zm9vYg=").error().message},
      {b64::EncodeStd(Bytes(20, 'k')), "bm9uY2U=", "crypto/aes: invalid key size 20"},
      {"", "bm9uY2U=", "crypto/aes: invalid key size 0"},
  };
  for (const Case& c : cases) {
    auto sealed = vy::EncryptNonce(c.key, c.nonce, "");
    ASSERT_FALSE(sealed) << c.key;
    EXPECT_EQ(sealed.error().message, c.error);
  }
}

TEST(EncryptKey, EncryptsWithRSAOAEPSHA256UnderTheTransportKey) {
  const std::string pem = PublicPEM(Rsa2048().get());
  const std::string material = Bytes(32, 'm');
  auto encrypted = vy::EncryptKey(b64::EncodeStd(material), b64::EncodeStd(pem));
  ASSERT_TRUE(encrypted) << encrypted.error().message;
  // A 2048-bit key gives a 256-byte ciphertext whatever the input's length, and 256 bytes make 344
  // base64 characters.
  EXPECT_EQ(encrypted->size(), 344u);
  EXPECT_EQ(OpenOAEP(Rsa2048().get(), *b64::DecodeStd(*encrypted)), material);

  // The block's label is not checked and text around it is skipped; 190 bytes still fit.
  std::string relabelled = "leading text\n" + pem;
  // The first replacement changes the BEGIN line. The new label no longer contains the searched
  // text, so the same call repeated finds the END line, and the two labels match again.
  relabelled.replace(relabelled.find("PUBLIC KEY"), 10, "TRANSPORT KEY");
  relabelled.replace(relabelled.find("PUBLIC KEY"), 10, "TRANSPORT KEY");
  // OAEP with SHA-256 takes two 32-byte hashes and 2 more bytes of the 256, which leaves 190 for
  // the message. The 191-byte case in the next test is the first that does not fit.
  auto longest = vy::EncryptKey(b64::EncodeStd(Bytes(190, 'm')), b64::EncodeStd(relabelled));
  ASSERT_TRUE(longest) << longest.error().message;
  EXPECT_EQ(OpenOAEP(Rsa2048().get(), *b64::DecodeStd(*longest)), Bytes(190, 'm'));
}

TEST(EncryptKey, ErrorsInOrder) {
  const std::string rsa = b64::EncodeStd(PublicPEM(Rsa2048().get()));
  Pkey ec(EVP_EC_gen("P-256"));
  const std::string ec_pem = b64::EncodeStd(PublicPEM(ec.get()));
  Pkey ed25519(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  const std::string rsa_der = Der(Rsa2048().get(), i2d_PUBKEY);
  // The same structure naming an algorithm no PKIX parser knows (the RSA OID's last arc changed).
  std::string unknown_der = rsa_der;
  // Offset 8 is the last of the OID's nine bytes. Overwriting one byte in place keeps the
  // enclosing DER lengths valid, so the algorithm alone is what is wrong.
  unknown_der[unknown_der.find("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01") + 8] = '\x7f';
  // The same key with parameters for RSA, which has none (an empty OCTET STRING for the NULL).
  std::string with_parameters = rsa_der;
  // Offset 9 is the byte right after the OID, the tag of the NULL; its zero length stays and fits
  // an empty OCTET STRING as well.
  with_parameters[with_parameters.find("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01") + 9] = '\x04';
  const std::string malformed =
      "Failed to parse public key: asn1: structure error: not a SubjectPublicKeyInfo structure";
  const std::string garbage_block =
      b64::EncodeStd("-----BEGIN PUBLIC KEY-----\nAAECAwQF\n-----END PUBLIC KEY-----\n");
  const std::string material = b64::EncodeStd(Bytes(32, 'm'));
  struct Case {
    std::string material, key, error;
  };
  // The first row has a bad key and bad material and expects the key's error; the second has a
  // good key, so the material's error shows. The elliptic-curve and Ed25519 keys parse well but
  // are not RSA, hence a message of their own. The two weak keys are well formed and fail on
  // strength alone: one on its size, the other on its exponent.
  const std::vector<Case> cases = {
      {"Zm9", "!!", "Failed to decode public key: " + b64::DecodeStd("!!").error().message},
      {"Zm9", rsa, "Failed to decode key material: " + b64::DecodeStd("Zm9").error().message},
      {material, b64::EncodeStd("no pem block here"),
       "Failed to decode public key into pem format"},
      {material, b64::EncodeStd("-----BEGIN PUBLIC KEY-----\nAAEC\n"),
       "Failed to decode public key into pem format"},
      {material, ec_pem, "invalid public key"},
      {material, b64::EncodeStd(PublicPEM(ed25519.get())), "invalid public key"},
      {material, b64::EncodeStd(PemOf(Der(Rsa2048().get(), i2d_PublicKey))),
       "Failed to parse public key: x509: failed to parse public key (use ParsePKCS1PublicKey "
       "instead for this key format)"},
      {material, b64::EncodeStd(PemOf(rsa_der + "\x05\x00")),
       "Failed to parse public key: x509: trailing data after ASN.1 of public-key"},
      {material, b64::EncodeStd(PemOf(unknown_der)),
       "Failed to parse public key: x509: unknown public key algorithm"},
      // RSA keys that are no RSA keys are malformed: an even modulus (it has the factor 2), an
      // even exponent, parameters.
      {material, b64::EncodeStd(ForgedRsaPEM(1, 65537)), malformed},
      {material, b64::EncodeStd(ForgedRsaPEM(0, 65538)), malformed},
      {material, b64::EncodeStd(PemOf(with_parameters)), malformed},
      {b64::EncodeStd(Bytes(191, 'm')), rsa,
       "Failed to encrypt key: crypto/rsa: message too long for RSA key size"},
      // Weak transport keys are refused before anything is encrypted under them.
      {material, b64::EncodeStd(testsupport::RsaPublicKeyPem(1024, 65537)),
       "Failed to encrypt key: the transport key is too weak: RSA key of 1024 bits, at least "
       "2048 are needed"},
      {material, b64::EncodeStd(testsupport::RsaPublicKeyPem(2048, 3)),
       "Failed to encrypt key: the transport key is too weak: RSA public exponent 3, at least "
       "65537 is needed"},
  };
  for (const Case& c : cases) {
    auto encrypted = vy::EncryptKey(c.material, c.key);
    ASSERT_FALSE(encrypted) << c.error;
    EXPECT_EQ(encrypted.error().message, c.error);
  }
  auto garbage = vy::EncryptKey(material, garbage_block);
  ASSERT_FALSE(garbage);
  // Compares the prefix only: rfind with position 0 can match nowhere but at the start. The rest
  // of the message is left open for this block.
  EXPECT_EQ(garbage.error().message.rfind("Failed to parse public key: ", 0), 0u)
      << garbage.error().message;
}

using ImportTokenRequests = vytest::ServiceTest;

// Both calls use the same path and differ by method: POST creates the token, GET fetches its
// transport key.
TEST_F(ImportTokenRequests, CreateAndRetrieve) {
  vy::API api = Client();
  struct Case {
    int expiration, retrievals;
    const char* body;
  };
  // A zero means not set and is left out of the body, so 0 and 0 send an empty object, while 600
  // and 0 send the expiration alone.
  for (Case c : {Case{0, 0, "{}"}, Case{300, 3, R"({"maxAllowedRetrievals":3,"expiration":300})"},
                 Case{600, 0, R"({"expiration":600})"}}) {
    // The answer has to be queued before the call that consumes it. It is the same in each round,
    // since only the request body varies.
    server.Enqueue(Answer(201, R"({"id":"tok","creationDate":"2020-01-01T00:00:00Z",
        "expirationDate":"2020-01-01T00:10:00Z","maxAllowedRetrievals":3,"remainingRetrievals":2})"));
    auto token = api.CreateImportToken(ctx, "not-sent", c.expiration, c.retrievals);
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(token->RemainingRetrievals, 2);
    ASSERT_TRUE(token->ExpirationDate);
    auto seen = server.LastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/v2/import_token");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.Header("ondrela-instance"), vytest::kInstance);
  }

  server.Enqueue(Answer(200, R"({"id":"tok","payload":"cGVt","nonce":"bm9uY2U="})"));
  auto transport = api.GetImportTokenTransportKey(ctx, "not-sent");
  ASSERT_TRUE(transport) << transport.error().message;
  EXPECT_EQ(transport->Payload, "cGVt");
  EXPECT_EQ(transport->Nonce, "bm9uY2U=");
  auto seen = server.LastRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/api/v2/import_token");
  EXPECT_EQ(seen.body, "");
  // The answer carried no dates, and marshalling must write them as null instead of dropping the
  // fields.
  EXPECT_EQ(
      gojson::Marshal(*vy::ToJSON(*transport)),
      R"({"id":"tok","creationDate":null,"expirationDate":null,"payload":"cGVt","nonce":"bm9uY2U="})");
}

}  // namespace
