// Key material that never stands on a command line: the plugin reads it through fileb://,
// file:// and standard input, from files the test writes with mode 0600, and the emulator
// checks what arrives.
#include "framework/common/base64.h"
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

nlohmann::ordered_json ParsedJson(const std::string& text) {
  auto parsed = gojson::Parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : nlohmann::ordered_json();
}

// 32 bytes that include a line feed and a NUL, which only the raw-bytes form keeps intact.
std::string KeyBytes(char first) {
  std::string bytes(32, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(first + i * 7);
  bytes[5] = '\n';
  bytes[31] = '\n';
  return bytes;
}

class ValueFormsEndToEnd : public EndToEndTest {
 protected:
  // Writes a private file of the test's directory and returns its path.
  std::string Secret(const std::string& name, const std::string& content) {
    const std::string path = dir_.at("secrets/" + name);
    hosttest::WriteFile(path, content, 0600);
    return path;
  }

  // `zorcloud vy WORDS...` with `input` on standard input, expecting success.
  std::string VyWithInput(std::vector<std::string> words, const std::string& input) {
    words.insert(words.begin(), {hosttest::Built("host/zorcloud"), "vy"});
    auto ran = hosttest::Run(words, env_, input);
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    return ran.out;
  }
};

TEST_F(ValueFormsEndToEnd, PlainImportAndWrapReadTheirKeysFromFilesAndStandardInput) {
  const std::string rootFile = Secret("root.key", KeyBytes('a'));
  std::string root = CreateKey("file-root", {"-k", "fileb://" + rootFile});
  ASSERT_FALSE(root.empty());
  auto record = ParsedJson(Vy({"get", root, "-o", "json"}));
  EXPECT_EQ(record["extractable"], false);

  // A standard key shows its material, so the bytes that arrived can be compared.
  const std::string standardMaterial = KeyBytes('A');
  std::string standard =
      CreateKey("file-standard", {"-s", "-k", "fileb://" + Secret("std.key", standardMaterial)});
  EXPECT_EQ(ParsedJson(Vy({"get", standard, "-o", "json"}))["payload"],
            b64::EncodeStd(standardMaterial));

  // A data key on standard input, wrapped under the imported root key and given back whole.
  const std::string dek = b64::EncodeStd(KeyBytes('0'));
  const std::string aad = "tenant=e2e, purpose=forms";
  auto wrapped =
      ParsedJson(VyWithInput({"wrap", root, "-p", "-", "-a", aad, "-o", "json"}, dek + "\n"));
  const std::string ciphertext = wrapped["Ciphertext"].get<std::string>();
  EXPECT_FALSE(ciphertext.empty());
  const std::string ciphertextFile = Secret("wrapped.txt", ciphertext + "\n");
  auto unwrapped =
      ParsedJson(Vy({"unwrap", root, "file://" + ciphertextFile, "-a", aad, "-o", "json"}));
  EXPECT_EQ(unwrapped["Plaintext"], dek);

  // Rotation of the imported key takes its new material the same way.
  EXPECT_EQ(Vy({"rotate", root, "-k", "fileb://" + Secret("next.key", KeyBytes('k'))}),
            "Rotating root key...\n\nSUCCESS\n\n");
  EXPECT_EQ(ParsedJson(Vy({"unwrap", root, ciphertext, "-a", aad, "-o", "json"}))["Plaintext"],
            dek);
}

TEST_F(ValueFormsEndToEnd, SecureImportReadsTheKeyMaterialFromAFile) {
  Vy({"import-token", "create"});
  auto token = ParsedJson(Vy({"import-token", "get"}));
  const std::string keyFile = Secret("import.key", KeyBytes('z'));
  const std::string nonceFile = Secret("nonce.txt", token["nonce"].get<std::string>() + "\n");
  const std::string publicKeyFile = Secret("transport.txt", token["payload"].get<std::string>());

  std::string sealed = Vy(
      {"import-token", "encrypt-nonce", "-k", "fileb://" + keyFile, "-n", "file://" + nonceFile});
  std::string encryptedKey = Vy(
      {"import-token", "encrypt-key", "-k", "fileb://" + keyFile, "-p", "file://" + publicKeyFile});
  ASSERT_FALSE(Cell(sealed, 1, 0).empty()) << sealed;
  ASSERT_FALSE(Cell(encryptedKey, 1, 0).empty()) << encryptedKey;

  // The emulator opens the key material with the token's private key and accepts the import
  // only when the sealed nonce opens under that material.
  const std::string imported = Vy({"create", "secure-from-file", "-k", Cell(encryptedKey, 1, 0),
                                   "-n", Cell(sealed, 1, 0), "-v", Cell(sealed, 1, 1)});
  const std::string id = Cell(imported, 5, 0);
  EXPECT_EQ(imported, std::string("Creating key: 'secure-from-file', in instance: '") + kInstance +
                          "'...\n\nSUCCESS\n\n" +
                          Table({{"Key ID", "Key Name"}, {id, "secure-from-file"}}) + "\n");

  // Material other than the file's fails the emulator's check.
  Vy({"import-token", "create"});
  auto second = ParsedJson(Vy({"import-token", "get"}));
  const std::string otherFile = Secret("other.key", KeyBytes('y'));
  std::string otherSealed = Vy({"import-token", "encrypt-nonce", "-k", "fileb://" + otherFile, "-n",
                                second["nonce"].get<std::string>()});
  std::string rightKey = Vy({"import-token", "encrypt-key", "-k", "fileb://" + keyFile, "-p",
                             second["payload"].get<std::string>()});
  auto refused = Zorcloud({"vy", "create", "mismatch", "-k", Cell(rightKey, 1, 0), "-n",
                           Cell(otherSealed, 1, 0), "-v", Cell(otherSealed, 1, 1)});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("The encrypted nonce does not match"), std::string::npos)
      << refused.out;
}

TEST_F(ValueFormsEndToEnd, AMissingKeyFileSendsNothing) {
  const std::string missing = dir_.at("secrets/absent.key");
  auto ran = Zorcloud({"vy", "create", "never", "-k", "fileb://" + missing});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "FAILED\n\nCannot read the file '" + missing + "': no such file or directory.\n\n");
  EXPECT_EQ(Vy({"list", "--output", "json"}), "[]\n");
}

}  // namespace
}  // namespace e2e
