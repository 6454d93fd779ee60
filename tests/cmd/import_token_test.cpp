// `vy import-token` and its sub-commands against the local key service, and the whole secure
// import end to end: create a token, get it, encrypt the nonce and the key material, then
// `vy create` with the results, against a service that checks them cryptographically with the
// transport key's private half.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/common/base64.h"
#include "framework/common/gojson/gojson.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// Runs the token commands in-process and judges them by status, printed text and what reaches the
// local server. Encrypted output differs from run to run, so it can't be compared with fixed text;
// the helpers below split the printed table into cells and open them again with the private key or
// the key material. The end-to-end test feeds each command's output into the next, while a server
// handler does the opening and answers with success only if both secrets come back unchanged.
const std::string kTokenReply =
    R"({"id":"tok-1","creationDate":"2020-03-04T15:02:07.8Z",)"
    R"("expirationDate":"2020-03-04T15:12:07Z","maxAllowedRetrievals":3,"remainingRetrievals":3})";

// Compared byte for byte, including the empty USAGE section and the blank line at the end.
const std::string kImportTokenHelp =
    "NAME:\n"
    "  zorcloud vy import-token - Prepare your root key for secure import.\n"
    "\n"
    "USAGE:\n"
    "\n"
    "Available Commands:\n"
    "  create        Create an import token.\n"
    "  encrypt-key   encrypt-key\n"
    "  encrypt-nonce encrypt-nonce\n"
    "  get           Retrieve an import token.\n"
    "\n"
    "OPTIONS:\n"
    "  -h, --help   help for import-token\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n"
    "Use \"vy import-token [command] --help\" for more information about a command.\n"
    "\n";

// Repeatable binary data: the bytes start 11, 48, 85, 122, 159. As 37 is odd, no value recurs
// within the first 256 bytes, so a shifted or shortened copy can't pass for the original. Values
// above 127 occur, which is why callers pass it to commands as base64 or through a file.
std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 256);
  return bytes;
}

// The cells of the row line of a one-row table (cells hold no blanks here).
std::vector<std::string> RowCells(const std::string& out) {
  std::istringstream lines(out);
  std::string header, row;
  std::getline(lines, header);
  std::getline(lines, row);
  std::istringstream words(row);
  std::vector<std::string> cells;
  for (std::string word; words >> word;) cells.push_back(word);
  return cells;
}

// The service's side of a secure import: the transport key pair and the checks it runs.
class TransportKey {
 public:
  // Key generation can fail and leave a null pointer, so tests assert ok() before they use the
  // other methods.
  TransportKey() : key_(EVP_RSA_gen(2048), EVP_PKEY_free) {}

  bool ok() const { return key_ != nullptr; }

  std::string PublicPEM() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    // The pointer refers to memory the BIO owns; the returned string copies it before the BIO is
    // freed at the end of the scope.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  // RSA-OAEP with SHA-256 for both OAEP and MGF1; empty on failure.
  std::string Decrypt(const std::string& ciphertext) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    // The order matters: OpenSSL accepts the OAEP digest only once OAEP padding is chosen. Its
    // default digest is SHA-1, so leaving these calls out would make SHA-256 ciphertexts fail to
    // open.
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0) {
      return {};
    }
    const auto* in = reinterpret_cast<const unsigned char*>(ciphertext.data());
    std::size_t size = 0;
    // With no output buffer this call only reports an upper bound for the plaintext length.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, ciphertext.size()) <= 0) return {};
    std::string out(size, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in,
                         ciphertext.size()) <= 0) {
      return {};
    }
    // The second call stored the real length. A 32-byte key comes out of a larger buffer, and
    // without the cut the leftover zero bytes would spoil the comparison with the original.
    out.resize(size);
    return out;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// AES-256-GCM open of ciphertext-and-tag with a 12-byte IV and no additional data; empty on
// failure.
std::string OpenGCM(const std::string& key, const std::string& iv, const std::string& sealed) {
  // The EVP calls take bare pointers and read 32 key bytes and 12 IV bytes whatever the strings
  // hold, so the lengths are checked first. The 16 bytes are the tag; anything shorter would make
  // the subtraction below wrap around.
  if (key.size() != 32 || iv.size() != 12 || sealed.size() < 16) return {};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, v) != 1) return {};
  // The tag sits behind the ciphertext: 35 sealed bytes are 19 of text and 16 of tag.
  const std::size_t textSize = sealed.size() - 16;
  std::string out(textSize, '\0');
  int written = 0;
  // What this writes is not yet authenticated; it may be returned only after the final call has
  // accepted the tag.
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                        reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(textSize)) != 1) {
    return {};
  }
  // The tag has to be set before the final call, which compares it. The copy is there because the
  // control call takes a non-const pointer.
  std::string tag = sealed.substr(textSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1) return {};
  int last = 0;
  // In GCM this step adds no bytes; its result tells whether key, IV, ciphertext and tag belong
  // together.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                          &last) != 1) {
    return {};
  }
  return out;
}

using ImportTokenTest = CmdTest;

TEST_F(ImportTokenTest, CreatePrintsOnlyTheTokensTable) {
  server_.SetDefault(cmdtest::JSONReply(201, kTokenReply));
  // The table shows the service's answer, not the flags: with -m 0 it still prints 3. The last
  // case also shows that a surplus argument is accepted.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"vy", "import-token", "create"},
           {"vy", "import-token", "create", "--max-retrievals=3", "--expiration=300"},
           {"vy", "import-token", "create", "-m", "0", "-e", "0", "ignored"}}) {
    SCOPED_TRACE(words.size());
    auto r = Run(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Created                           Expires                         "
              "Max Retrievals   Remaining Retrievals   \n"
              "2020-03-04 15:02:07.8 +0000 UTC   2020-03-04 15:12:07 +0000 UTC   "
              "3                3   \n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ImportTokenTest, GetPrintsOnlyNonceAndPayloadAsJSON) {
  // The reply puts payload before nonce and carries an id and a date; the command prints the two
  // values alone, nonce first.
  server_.SetDefault(cmdtest::JSONReply(
      200, R"({"id":"tok-1","creationDate":"2020-03-04T15:02:07.8Z","payload":"UEVNPD4m",)"
           R"("nonce":"Tk9OQ0U="})"));
  auto r = Run({"vy", "import-token", "get"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n\t\"nonce\": \"Tk9OQ0U=\",\n\t\"payload\": \"UEVNPD4m\"\n}\n");
  EXPECT_EQ(r.err, "");
}

// The encryption steps need no instance, no endpoint and no service.
TEST_F(ImportTokenTest, EncryptionStepsWorkOfflineAndReportMissingOrBadInput) {
  // With instance, address and region all blank, a step that tried to contact the service would
  // have nothing to go on. The checks at the end confirm that no request was made and no refresh
  // took place.
  env_.Unset("VY_INSTANCE_ID");
  env_.Unset("VY_PRIVATE_ADDR");
  context_->region = {"", ""};
  const std::string material = b64::EncodeStd(PatternBytes(32));
  const std::string nonce = b64::EncodeStd("the service's nonce");

  // Two runs with identical input must differ in both cells, which shows that the IV is drawn anew
  // each time. Reusing an IV under one key would break GCM.
  auto first = Run({"vy", "import-token", "encrypt-nonce", "-k", material, "-n", nonce});
  auto second = Run({"vy", "import-token", "encrypt-nonce", "-k", material, "-n", nonce});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  auto a = RowCells(first.out);
  auto b = RowCells(second.out);
  // Stops the test before the cells are indexed, and shows the output that failed to split.
  ASSERT_EQ(a.size(), 2u) << first.out;
  ASSERT_EQ(b.size(), 2u) << second.out;
  // A 19-byte nonce seals to 35 bytes (48 base64 characters); the IV is 12 bytes (16).
  EXPECT_EQ(first.out, "Encrypted Nonce" + std::string(48 - 15 + 3, ' ') + "IV   \n" + a[0] +
                           "   " + a[1] + "   \n");
  EXPECT_EQ(a[0].size(), 48u);
  EXPECT_EQ(a[1].size(), 16u);
  EXPECT_NE(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);

  struct Case {
    std::vector<std::string> words;
    int status;
    std::string message;
  };
  // Valid base64 on purpose: decoding succeeds, and the failure comes from the search for a PEM
  // block.
  const std::string pem = b64::EncodeStd("no PEM block here");
  // A missing value ends with status 1, a value that can't be decoded with 3. "Zm9" lacks the
  // fourth character of its base64 group, and the error gives offset 0.
  const std::vector<Case> cases = {
      {{"vy", "import-token", "encrypt-nonce", "-k", material},
       1,
       "Incorrect usage: both nonce and key material must be provided"},
      {{"vy", "import-token", "encrypt-nonce", "-n", nonce},
       1,
       "Incorrect usage: both nonce and key material must be provided"},
      {{"vy", "import-token", "encrypt-key", "-k", material},
       1,
       "Incorrect usage: both key material and public key must be provided"},
      {{"vy", "import-token", "encrypt-key", "-p", pem},
       1,
       "Incorrect usage: both key material and public key must be provided"},
      {{"vy", "import-token", "encrypt-nonce", "-k", "Zm9", "-n", nonce},
       3,
       "Failed to decode key material: illegal base64 data at input byte 0"},
      {{"vy", "import-token", "encrypt-key", "-k", material, "-p", pem},
       3,
       "Failed to decode public key into pem format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = Run(c.words);
    EXPECT_EQ(r.status, c.status);
    // Failures are printed to standard output; standard error stays empty.
    EXPECT_EQ(r.out, "FAILED\n\n" + c.message + "\n\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(context_->refreshCalls, 0);
}

TEST_F(ImportTokenTest, WithoutASubCommandShowsHelpAndRunsNothing) {
  // A missing and an unknown sub-command are treated alike: help on standard output and status 0.
  for (const auto& words : std::vector<std::vector<std::string>>{{"vy", "import-token"},
                                                                 {"vy", "import-token", "bogus"}}) {
    SCOPED_TRACE(words.size());
    auto r = Run(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kImportTokenHelp);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(context_->refreshCalls, 0);
}

TEST_F(ImportTokenTest, SecureImportEndToEnd) {
  TransportKey transport;
  ASSERT_TRUE(transport.ok());
  const std::string material = PatternBytes(32);
  // 29 pattern bytes and five letters make a 34-byte nonce that is mostly binary and differs from
  // the key material, so mixing up the two values would be noticed.
  const std::string nonce = PatternBytes(32).substr(3) + "nonce";
  // Set in the handler and read in the test body; being atomic, it stays correct if the server
  // calls the handler on another thread.
  std::atomic<bool> verified{false};

  // The handler holds the test's locals by reference, so it must not be called once the test body
  // has ended.
  server_.SetHandler([&](const testsupport::RecordedRequest& request) {
    if (request.path == "/api/v2/import_token" && request.method == "POST") {
      return cmdtest::JSONReply(201, kTokenReply);
    }
    if (request.path == "/api/v2/import_token" && request.method == "GET") {
      gojson::Ordered reply = {{"id", "tok-1"},
                               {"payload", b64::EncodeStd(transport.PublicPEM())},
                               {"nonce", b64::EncodeStd(nonce)}};
      return cmdtest::JSONReply(200, gojson::Marshal(reply));
    }
    auto body = gojson::Parse(request.body);
    // Requests other than the two token calls end up here. The body is dereferenced only after
    // this test has found that it parsed.
    if (request.path != "/api/v2/keys" || !body) return cmdtest::JSONReply(400, "{}");
    const gojson::Ordered& key = (*body)["resources"][0];
    // Looks before it reads, because indexing a const object with an absent name is not allowed;
    // an absent field reads as empty text.
    auto text = [&](const char* name) {
      return key.contains(name) ? key[name].get<std::string>() : std::string();
    };
    auto payload = b64::DecodeStd(text("payload"));
    auto iv = b64::DecodeStd(text("iv"));
    auto sealed = b64::DecodeStd(text("encryptedNonce"));
    if (text("encryptionAlgorithm") != "RSAES_OAEP_SHA_256" || !payload || !iv || !sealed) {
      return cmdtest::JSONReply(400, R"({"resources":[{"errorMsg":"malformed import"}]})");
    }
    const std::string opened = transport.Decrypt(*payload);
    // The decrypted payload itself serves as the AES key for the nonce, so this also proves that
    // both steps used the same material. Each helper returns empty text on failure, which can't
    // equal the 32-byte key or the 34-byte nonce.
    if (opened != material || OpenGCM(opened, *iv, *sealed) != nonce) {
      return cmdtest::JSONReply(400, R"({"resources":[{"errorMsg":"verification failed"}]})");
    }
    // Reached only after both comparisons hold, so the flag proves more than a successful exit
    // status does.
    verified = true;
    return cmdtest::JSONReply(
        201, R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json",)"
             R"("collectionTotal":1},"resources":[{"id":"imported-1","name":"secure",)"
             R"("extractable":false}]})");
  });

  auto created = Run({"vy", "import-token", "create"});
  ASSERT_EQ(created.status, 0) << created.out;

  auto got = Run({"vy", "import-token", "get"});
  ASSERT_EQ(got.status, 0) << got.out;
  auto token = gojson::Parse(got.out);
  ASSERT_TRUE(token);
  // Both values stay in base64, the form in which the encryption commands take them as arguments.
  const std::string tokenNonce = (*token)["nonce"].get<std::string>();
  const std::string publicKey = (*token)["payload"].get<std::string>();

  const std::string materialText = b64::EncodeStd(material);
  auto sealed = Run({"vy", "import-token", "encrypt-nonce", "-k", materialText, "-n", tokenNonce});
  ASSERT_EQ(sealed.status, 0) << sealed.out;
  auto nonceCells = RowCells(sealed.out);
  ASSERT_EQ(nonceCells.size(), 2u);

  auto encrypted = Run({"vy", "import-token", "encrypt-key", "-k", materialText, "-p", publicKey});
  ASSERT_EQ(encrypted.status, 0) << encrypted.out;
  EXPECT_TRUE(encrypted.out.starts_with("Encrypted Key"));
  auto keyCells = RowCells(encrypted.out);
  ASSERT_EQ(keyCells.size(), 1u);
  // RSA with a 2048-bit key yields 256 bytes, which base64 turns into 86 groups of four
  // characters: 344.
  EXPECT_EQ(keyCells[0].size(), 344u);

  // The nonce table lists the sealed nonce first and the IV second, hence cell 0 for -n and cell 1
  // for -v.
  auto imported =
      Run({"vy", "create", "secure", "-k", keyCells[0], "-n", nonceCells[0], "-v", nonceCells[1]});
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out,
            std::string("Creating key: 'secure', in instance: '") + kInstanceID +
                "'...\n\nSUCCESS\n\nKey ID       Key Name   \nimported-1   secure   \n\n");
  EXPECT_TRUE(verified);
  // Three of the five commands talk to the service: token create, token get and key create. The
  // two encryption steps add nothing to the count.
  EXPECT_EQ(context_->refreshCalls, 3);
}

// The encryption steps take the key material, the nonce and the transport key from files or
// standard input; what they print opens with the material as it was in the file.
TEST_F(ImportTokenTest, EncryptionStepsReadTheirValuesFromFilesAndStandardInput) {
  TransportKey transport;
  ASSERT_TRUE(transport.ok());
  const std::string material = PatternBytes(32);
  const std::string nonce = "the service's nonce";
  // Binary mode keeps raw key bytes and line endings as given. The stream is a temporary, so the
  // file is flushed and closed before its path is returned.
  auto write = [this](const std::string& name, const std::string& content) {
    const std::string path = tempDir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  const std::string keyFile = write("key.bin", material);
  // The text files end in a newline, or in CR LF for the nonce, as files saved by an editor do;
  // the commands must cope with both.
  const std::string keyText = write("key.txt", b64::EncodeStd(material) + "\n");
  const std::string nonceText = write("nonce.txt", b64::EncodeStd(nonce) + "\r\n");
  const std::string publicKeyText = write("pub.txt", b64::EncodeStd(transport.PublicPEM()) + "\n");
  const std::string publicKeyFile = write("pub.pem", transport.PublicPEM());

  struct Case {
    std::vector<std::string> words;
    std::string input;
  };
  const std::vector<Case> nonceCases = {
      {{"-k", "fileb://" + keyFile, "-n", "file://" + nonceText}, ""},
      {{"-k", "-", "-n", "file://" + nonceText}, b64::EncodeStd(material) + "\n"},
      {{"-k", "file://" + keyText, "-n", "-"}, b64::EncodeStd(nonce)},
  };
  for (const Case& c : nonceCases) {
    // Positions 1 and 3 are the two values, so a new case has to keep the flag, value, flag, value
    // layout.
    SCOPED_TRACE(c.words[1] + " " + c.words[3]);
    std::vector<std::string> words = {"vy", "import-token", "encrypt-nonce"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // Set on each pass, even to empty text, so that a case states its whole input.
    SetInput(c.input);
    auto r = Run(words);
    ASSERT_EQ(r.status, 0) << r.out;
    auto cells = RowCells(r.out);
    ASSERT_EQ(cells.size(), 2u) << r.out;
    // A cell that isn't base64 becomes an empty string, which OpenGCM turns away by length; the
    // case then fails as a mismatch, without reading an empty optional.
    EXPECT_EQ(OpenGCM(material, b64::DecodeStd(cells[1]).value_or(""),
                      b64::DecodeStd(cells[0]).value_or("")),
              nonce);
  }

  const std::vector<Case> keyCases = {
      {{"-k", "fileb://" + keyFile, "-p", "file://" + publicKeyText}, ""},
      {{"-k", "fileb://" + keyFile, "-p", "fileb://" + publicKeyFile}, ""},
      {{"-k", "file://" + keyText, "-p", "-"}, b64::EncodeStd(transport.PublicPEM()) + "\n"},
  };
  for (const Case& c : keyCases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[3]);
    std::vector<std::string> words = {"vy", "import-token", "encrypt-key"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SetInput(c.input);
    auto r = Run(words);
    ASSERT_EQ(r.status, 0) << r.out;
    auto cells = RowCells(r.out);
    ASSERT_EQ(cells.size(), 1u) << r.out;
    // OAEP padding is random, so the ciphertext can't be compared with a stored value; opening it
    // shows that the material arrived as the original 32 bytes, not as its base64 text.
    EXPECT_EQ(transport.Decrypt(b64::DecodeStd(cells[0]).value_or("")), material);
  }
}

}  // namespace
