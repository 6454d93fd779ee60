// Secure import as the plugin prepares it: the nonce sealed with AES-GCM under the key
// material, the key material under the import token's RSA key with OAEP SHA-256.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

#include "emulator/keys.h"
#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Supplies key material and IVs, and also junk where a test needs a value that cannot decrypt.
std::string Random(std::size_t size) {
  std::string out(size, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size));
  return out;
}

// AES-GCM with no AAD: ciphertext followed by the 16-byte tag.
std::string SealNonce(const std::string& key, const std::string& iv, const std::string& nonce) {
  // The key's length picks the cipher: 16 bytes give AES-128, 24 give AES-192, and anything else
  // is taken as AES-256, so such a key must have 32 bytes.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_gcm()
                             : key.size() == 24 ? EVP_aes_192_gcm()
                                                : EVP_aes_256_gcm();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // The extra 16 bytes hold the tag. A 12-byte nonce, for example, gives 28 bytes: ciphertext at 0
  // to 11, tag at 12 to 27.
  std::string out(nonce.size() + 16, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  // No IV length is set, so GCM reads its default of 12 bytes from iv; a shorter string must not
  // be passed here.
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, Bytes(key), Bytes(iv)), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), dst, &len, Bytes(nonce), static_cast<int>(nonce.size())),
            1);
  // GCM has no final block to write, but this call must come before the tag can be read. It also
  // overwrites len, which is why the tag's place is worked out from the nonce's size.
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), dst + len, &len), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, dst + nonce.size()), 1);
  return out;
}

// RSAES-OAEP with SHA-256 for OAEP and MGF1 under a PEM public key.
std::string EncryptKey(const std::string& public_pem, const std::string& material) {
  // The BIO reads straight from the string's memory without copying it, so public_pem must outlive
  // it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  EXPECT_TRUE(key);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
  // The padding has to be chosen before the two digests, because OpenSSL accepts those settings
  // only on a context already set to OAEP.
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()), 1);
  std::size_t size = 0;
  // With no output buffer the call only reports the largest size needed. The second call encrypts
  // and sets size to the bytes written, to which the string is then cut.
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &size, Bytes(material), material.size()), 1);
  std::string out(size, '\0');
  EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                             Bytes(material), material.size()),
            1);
  out.resize(size);
  return out;
}

// Creates and fetches one import token before each test and keeps its public key and nonce, from
// which the tests build their own imports with EncryptKey and SealNonce.
class EmulatorSecureImportTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // The token may be fetched once, and the set-up's own read uses that up, so tests must work
    // from the saved members. Its 600-second life is what the expiry check below runs past.
    ASSERT_EQ(
        Post("/api/v2/import_token", {{"maxAllowedRetrievals", 1}, {"expiration", 600}})->status,
        200);
    auto res = Get("/api/v2/import_token");
    ASSERT_EQ(res->status, 200);
    Json token = Json::parse(res->body);
    // Both fields arrive as base64: the payload decodes to the PEM text that EncryptKey parses,
    // the nonce to the raw bytes that SealNonce seals.
    public_pem_ = *b64::DecodeStd(token["payload"].get<std::string>());
    nonce_ = *b64::DecodeStd(token["nonce"].get<std::string>());
  }

  // The key the plugin's create sends for a secure import, in its member order.
  OrderedJson ImportedRoot(const std::string& payload, const std::string& encrypted_nonce,
                           const std::string& iv) {
    // Callers pass raw bytes, and the base64 is added here. Extractable is false because import
    // tokens are accepted only for root keys.
    return {{"name", "imported"},
            {"type", kKeyType},
            {"extractable", false},
            {"payload", b64::EncodeStd(payload)},
            {"encryptionAlgorithm", "RSAES_OAEP_SHA_256"},
            {"encryptedNonce", b64::EncodeStd(encrypted_nonce)},
            {"iv", b64::EncodeStd(iv)}};
  }

  std::string public_pem_;
  std::string nonce_;
};

TEST_F(EmulatorSecureImportTest, VerifiedImportMakesAWorkingRootKey) {
  // The two sizes make SealNonce use AES-256 and then AES-128. Both imports use the same token:
  // its limit of one counts fetches, not imports.
  for (std::size_t size : {32u, 16u}) {
    SCOPED_TRACE(size);
    std::string material = Random(size);
    std::string iv = Random(12);
    // The same material goes into the payload and seals the nonce; that link is what proves the
    // sender knows both the material and the token's nonce.
    auto res = Post("/api/v2/keys", KeyBody(ImportedRoot(EncryptKey(public_pem_, material),
                                                         SealNonce(material, iv, nonce_), iv)));
    ASSERT_EQ(res->status, 201) << res->body;
    Json key = Json::parse(res->body)["resources"][0];
    EXPECT_EQ(key["imported"], true);
    EXPECT_EQ(key["extractable"], false);
    std::string id = key["id"];
    std::string plaintext = b64::EncodeStd("dek");
    // Wrapping and unwrapping a value shows that the imported material works as a key, not just
    // that the record was stored.
    auto wrapped = Post("/api/v2/keys/" + id + "?action=wrap", {{"plaintext", plaintext}});
    ASSERT_EQ(wrapped->status, 200);
    auto unwrapped = Post("/api/v2/keys/" + id + "?action=unwrap",
                          {{"ciphertext", Json::parse(wrapped->body)["ciphertext"]}});
    EXPECT_EQ(Json::parse(unwrapped->body)["plaintext"], plaintext);
  }
}

TEST_F(EmulatorSecureImportTest, ImportsThatDoNotProveTheTokenAreRefused) {
  std::string material = Random(32);
  std::string iv = Random(12);
  std::string encrypted_key = EncryptKey(public_pem_, material);
  std::string mismatch =
      ErrorBody("Bad Request: The encrypted nonce does not match the import token's nonce");

  std::string tampered = SealNonce(material, iv, nonce_);
  // One flipped ciphertext bit is enough to make the GCM tag check fail.
  tampered[0] ^= 0x01;
  std::string wrong_nonce = nonce_;
  // This nonce is sealed correctly and so decrypts; only comparing it with the token's nonce can
  // refuse it.
  wrong_nonce.back() ^= 0x01;
  std::string other_material = Random(32);
  // The first four cases expect the same message, whether the nonce fails to decrypt or decrypts
  // to another value. In the last case the nonce is still sealed with the 12-byte IV, and only the
  // IV sent is short.
  struct Case {
    const char* what;
    OrderedJson key;
    std::string body;
  } cases[] = {
      {"tampered encrypted nonce", ImportedRoot(encrypted_key, tampered, iv), mismatch},
      {"another nonce", ImportedRoot(encrypted_key, SealNonce(material, iv, wrong_nonce), iv),
       mismatch},
      {"nonce sealed under other material",
       ImportedRoot(encrypted_key, SealNonce(other_material, iv, nonce_), iv), mismatch},
      {"another IV", ImportedRoot(encrypted_key, SealNonce(material, iv, nonce_), Random(12)),
       mismatch},
      {"payload not under the token's key",
       ImportedRoot(Random(256), SealNonce(material, iv, nonce_), iv),
       ErrorBody("Bad Request: The payload cannot be decrypted with the import token's key")},
      {"IV of the wrong size",
       ImportedRoot(encrypted_key, SealNonce(material, iv, nonce_), "short"),
       ErrorBody(R"(Bad Request: \"iv\" must be the base64 of 12 bytes)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_REPLY(Post("/api/v2/keys", KeyBody(c.key)), 400, c.body);
  }

  // This import and the next are correct except for one member, so each refusal can be put down to
  // that member.
  OrderedJson algorithm = ImportedRoot(encrypted_key, SealNonce(material, iv, nonce_), iv);
  algorithm["encryptionAlgorithm"] = "RSAES_OAEP_SHA_1";
  EXPECT_REPLY(Post("/api/v2/keys", KeyBody(algorithm)), 400,
               ErrorBody(R"(Bad Request: \"encryptionAlgorithm\" must be RSAES_OAEP_SHA_256)"));
  OrderedJson standard = ImportedRoot(encrypted_key, SealNonce(material, iv, nonce_), iv);
  standard["extractable"] = true;
  EXPECT_REPLY(Post("/api/v2/keys", KeyBody(standard)), 400,
               ErrorBody("Bad Request: Import tokens are only for root keys"));
  // An empty list shows that no refused import left a key behind.
  EXPECT_EQ(Json::parse(Get("/api/v2/keys")->body)["resources"], Json::array());

  // Once the token has expired, even a correct import is refused.
  Advance(std::chrono::seconds(601));
  // The clock now stands one second past the token's 600, and the import is otherwise one that
  // would succeed.
  EXPECT_REPLY(Post("/api/v2/keys",
                    KeyBody(ImportedRoot(encrypted_key, SealNonce(material, iv, nonce_), iv))),
               400, ErrorBody("Bad Request: The import token has expired"));
}

// Uses the plain fixture because the import fixture's set-up would create a token.
TEST_F(EmulatorTest, SecureImportNeedsAnImportToken) {
  std::string material = Random(32);
  // The payload and nonce are random bytes that could not be decrypted, yet the reply names the
  // absent token, so that check comes first.
  OrderedJson key = {{"name", "x"},
                     {"extractable", false},
                     {"payload", b64::EncodeStd(Random(256))},
                     {"encryptionAlgorithm", "RSAES_OAEP_SHA_256"},
                     {"encryptedNonce", b64::EncodeStd(Random(32))},
                     {"iv", b64::EncodeStd(Random(12))}};
  EXPECT_REPLY(Post("/api/v2/keys", KeyBody(key)), 400,
               ErrorBody("Bad Request: No import token exists for this instance"));
}

}  // namespace
}  // namespace emulator::testing
