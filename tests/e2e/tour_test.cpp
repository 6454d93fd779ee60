// The tour of `make demo`, asserted byte for byte: metadata, keys, envelope encryption with a
// rotation in between, the rotation policy, the secure import, JSON output and deletion.
#include "framework/common/base64.h"
#include "framework/common/timefmt/timefmt.h"
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Runs the installed plugin's commands and compares what they print with expected text. Values
// that cannot be known beforehand, such as key IDs, times and ciphertexts, are first taken from
// the output with Cell or from a JSON reply, then put back into the text that Table builds, so
// wording and layout are checked around them. What one command prints often becomes an argument of
// a later one, so the order of calls inside a test matters. The list checks allow no keys but the
// test's own, so the instance must start empty.
const char kMetadata[] =
    R"({"Name":"veyra","Aliases":null,"Version":{"Major":0,"Minor":3,"Build":7},)"
    R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":null,"Commands":[{)"
    R"("Namespace":"","Name":"vy","Alias":"","Aliases":null,)"
    R"("Description":"Plug-in for the Zor Veyra service",)"
    R"("Usage":"zorcloud vy command [arguments...] [command options]\n\nCOMMANDS:\n)"
    R"(  create       Create a key or import your own key.\n)"
    R"(  delete       Delete a key. The key and its associated data are permanently deleted. )"
    R"(This action cannot be undone.\n)"
    R"(  get          Get a key. The key and its associated data will be displayed.\n)"
    R"(  list         List the keys that are available in your service instance.\n)"
    R"(  policy       Manage policies that are associated with a key.\n)"
    R"(  region-set   Target a different Veyra regional endpoint.\n)"
    R"(  rotate       Rotate a root key.\n)"
    R"(  unwrap       Unwrap a data encryption key.\n)"
    R"(  wrap         Wrap a data encryption key.\n\n)"
    R"(Use \"zorcloud vy [command] --help\" for more information about a command.\n\n)"
    R"(OPTIONS:\n  -h, --help                 Show help for vy\n)"
    R"(  -i, --instance-id string   Target a service instance for the Zor Veyra plug-in. )"
    R"(You can use this flag instead of an environment variable.\n\n)"
    R"(ENVIRONMENT VARIABLES:\n)"
    R"(  VY_INSTANCE_ID=vy_instance_id      The Veyra instance ID to target for operations.",)"
    R"("Flags":null,"Hidden":false,"Stage":""}],"SDKVersion":{"Major":0,"Minor":3,"Build":0},)"
    R"("DelegateBashCompletion":false})";

// A JSON member that holds an RFC 3339 time, as the plugin's tables print it.
std::string TimeAsText(const nlohmann::ordered_json& record, const char* member) {
  // A const record may not be indexed by a member it lacks, so this check comes first. It also
  // catches the null value that Json returns after a failed parse. The placeholder matches no
  // printed time, so the caller's comparison fails and names the member.
  if (!record.contains(member)) return "<no " + std::string(member) + ">";
  auto when = timefmt::ParseRFC3339(record[member].get<std::string>());
  return when ? timefmt::AsText(*when) : "<bad time>";
}

// Text that does not parse records a failure and yields null, and the test goes on: the fatal
// ASSERT macros cannot be used in a function that returns a value.
nlohmann::ordered_json Json(const std::string& text) {
  auto parsed = gojson::Parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : nlohmann::ordered_json();
}

// The 32 characters are the key's bytes themselves, not hex digits to decode; in base64 they
// become 44 characters.
const std::string kDek = b64::EncodeStd("0123456789abcdef0123456789abcdef");
const std::string kAad = "tenant=demo, purpose=tour";

TEST_F(EndToEndTest, MetadataComesFromTheInstalledPlugin) {
  auto metadata = Zorcloud({"plugin", "metadata", "veyra"});
  EXPECT_EQ(metadata.status, 0) << metadata.err;
  // The literals of kMetadata are raw, so a \n in them is a two-character JSON escape, not a line
  // break. The only real line break expected is the one added here.
  EXPECT_EQ(metadata.out, std::string(kMetadata) + "\n");
}

TEST_F(EndToEndTest, KeysAreCreatedListedShownAndDeleted) {
  // Begins with the quote that closes the key name, so the callers below open that quote and leave
  // it open.
  const std::string inInstance = std::string("', in instance: '") + kInstance + "'...\n\n";
  std::string created = Vy({"create", "tour-root"});
  std::string root = Cell(created, 5, 0);
  EXPECT_EQ(created, "Creating key: 'tour-root" + inInstance + "SUCCESS\n\n" +
                         Table({{"Key ID", "Key Name"}, {root, "tour-root"}}) + "\n");
  std::string standardCreated = Vy({"create", "tour-standard", "-s"});
  std::string standard = Cell(standardCreated, 5, 0);
  EXPECT_EQ(standardCreated, "Creating key: 'tour-standard" + inInstance + "SUCCESS\n\n" +
                                 Table({{"Key ID", "Key Name"}, {standard, "tour-standard"}}) +
                                 "\n");

  // Keys are expected in the order of their creation.
  EXPECT_EQ(Vy({"list"}),
            "Retrieving keys...\n\nSUCCESS\n\n" +
                Table({{"Key ID", "Key Name"}, {root, "tour-root"}, {standard, "tour-standard"}}) +
                "\n");

  // The JSON form is read before the table form because its creationDate supplies the time
  // expected in the table below.
  auto record = Json(Vy({"get", root, "-o", "json"}));
  EXPECT_EQ(record["name"], "tour-root");
  EXPECT_EQ(record["extractable"], false);
  EXPECT_EQ(Json(Vy({"get", standard, "-o", "json"}))["extractable"], true);
  EXPECT_EQ(Vy({"get", root}),
            "Grabbing info for key id: " + root + "...\n\nSUCCESS\n\n" +
                Table({{"Key ID", "Key Name", "Description", "Creation Date", "Expiration Date"},
                       {root, "tour-root", "", TimeAsText(record, "creationDate"),
                        "Key does not expire"}}) +
                "\n");

  EXPECT_EQ(Vy({"delete", standard}), "Deleting key: " + standard +
                                          ", from instance: " + kInstance + "...\n\nSUCCESS\n\n" +
                                          Table({{"Deleted Key"}, {standard}}) + "\n");
  // JSON output leaves out the progress text and SUCCESS, so it can be parsed as it stands. With
  // both keys gone, the list must be [] and not null.
  EXPECT_EQ(Vy({"delete", root, "-o", "json"}), "{\n\t\"Deleted Key\": \"" + root + "\"\n}\n");
  EXPECT_EQ(Vy({"list", "--output", "json"}), "[]\n");
}

TEST_F(EndToEndTest, WrapUnwrapAndRotateWithAad) {
  std::string root = CreateKey("envelope-root");
  std::string wrapped = Vy({"wrap", root, "-p", kDek, "-a", kAad});
  std::string ciphertext = Cell(wrapped, 5, 0);
  EXPECT_EQ(wrapped,
            "Wrapping key...\n\nSUCCESS\n\n" + Table({{"Ciphertext"}, {ciphertext}}) + "\n");
  EXPECT_NE(ciphertext, kDek);

  // The root key has not been rotated since the wrap, so there is nothing to rewrap and the second
  // column stays empty.
  EXPECT_EQ(Vy({"unwrap", root, ciphertext, "-a", kAad}),
            "Unwrapping key...\n\nSUCCESS\n\n" +
                Table({{"Plaintext", "Rewrapped Plaintext"}, {kDek, ""}}) + "\n");

  EXPECT_EQ(Vy({"rotate", root}), "Rotating root key...\n\nSUCCESS\n\n");

  // The old ciphertext still opens, and comes back rewrapped under the new version.
  auto unwrapped = Json(Vy({"unwrap", root, ciphertext, "-a", kAad, "-o", "json"}));
  EXPECT_EQ(unwrapped["Plaintext"], kDek);
  std::string rewrapped = unwrapped["Rewrapped Plaintext"].get<std::string>();
  EXPECT_FALSE(rewrapped.empty());
  EXPECT_NE(rewrapped, ciphertext);
  // The rewrapped form is already under the newest version, so opening it yields an empty
  // rewrapped member. It still needs the AAD of the first wrap.
  EXPECT_EQ(Vy({"unwrap", root, rewrapped, "-a", kAad, "-o", "json"}),
            "{\n\t\"Plaintext\": \"" + kDek + "\",\n\t\"Rewrapped Plaintext\": \"\"\n}\n");

  // Without --plaintext the service makes the DEK; only the wrapped form is shown.
  auto generated = Json(Vy({"wrap", root, "-o", "json"}));
  // The single member shows that the plugin keeps the generated plaintext out of its output,
  // although the emulator's wrap reply carries it.
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_FALSE(generated["Ciphertext"].get<std::string>().empty());
}

TEST_F(EndToEndTest, RotationPolicyIsSetAndRead) {
  std::string root = CreateKey("policy-root");
  std::string set = Vy({"policy", "set", root, "--set-type", "rotation", "-p", "3"});
  // Read back after the set, because the update time and the updater expected in the set command's
  // table are known only from this reply. Nothing may change the policy in between.
  auto policy = Json(Vy({"policy", "get", root, "-o", "json"}));
  EXPECT_EQ(policy["rotation"]["interval_month"], 3);
  std::string updated = TimeAsText(policy, "lastIpdateDate");
  std::string by = policy.value("updatedBy", "");
  EXPECT_EQ(set, "Setting a rotation interval for key ID: " + root + "...\n\nSUCCESS\n\n" +
                     Table({{"Key ID", "Last Update", "Updated By", "Interval"},
                            {root, updated, by, "3"}}) +
                     "\n");
  EXPECT_EQ(Vy({"policy", "get", root}),
            "Retrieving policy details for key ID: " + root + "...\n\nSUCCESS\n\n" +
                Table({{"Key ID", "Last Update", "Updated By", "Creation Date", "Created By",
                        "Rotation Policy"},
                       {root, updated, by, TimeAsText(policy, "creationDate"),
                        policy.value("createdBy", ""), "3"}}) +
                "\n");
}

TEST_F(EndToEndTest, SecureImportOfARootKey) {
  std::string created = Vy({"import-token", "create", "-e", "300", "-m", "2"});
  const std::regex timeAsText(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? \+0000 UTC)");
  // The time columns are as wide as the service's times, whose fractions vary in length.
  EXPECT_TRUE(std::regex_match(Cell(created, 1, 0), timeAsText)) << created;
  EXPECT_TRUE(std::regex_match(Cell(created, 1, 1), timeAsText)) << created;
  EXPECT_TRUE(created.starts_with(
      Table({{"Created", "Expires", "Max Retrievals", "Remaining Retrievals"},
             {Cell(created, 1, 0), Cell(created, 1, 1), "2", "2"}})))
      << created;

  std::string token = Vy({"import-token", "get"});
  EXPECT_TRUE(
      std::regex_match(token, std::regex("\\{\n\t\"nonce\": \"[A-Za-z0-9+/=]+\",\n\t\"payload\": "
                                         "\"[A-Za-z0-9+/=]+\"\n\\}\n")))
      << token;
  auto parsed = Json(token);
  // The token's payload is the public key that encrypts the material; the nonce goes back sealed
  // under that same material.
  std::string nonce = parsed["nonce"], publicKey = parsed["payload"];

  const std::string material = b64::EncodeStd("fedcba9876543210fedcba9876543210");
  // Both encrypt commands must get the same material: the import is accepted only if the nonce
  // opens under the key that arrives.
  std::string encryptedNonce = Vy({"import-token", "encrypt-nonce", "-k", material, "-n", nonce});
  std::string sealed = Cell(encryptedNonce, 1, 0), iv = Cell(encryptedNonce, 1, 1);
  EXPECT_EQ(encryptedNonce, Table({{"Encrypted Nonce", "IV"}, {sealed, iv}}));
  // Bad base64 becomes an empty string of size 0, so it fails this check instead of throwing.
  EXPECT_EQ(b64::DecodeStd(iv).value_or("").size(), 12u);
  std::string encryptedKey = Vy({"import-token", "encrypt-key", "-k", material, "-p", publicKey});
  std::string wrappedMaterial = Cell(encryptedKey, 1, 0);
  EXPECT_EQ(encryptedKey, Table({{"Encrypted Key"}, {wrappedMaterial}}));

  std::string imported =
      Vy({"create", "imported-root", "-k", wrappedMaterial, "-n", sealed, "-v", iv});
  std::string id = Cell(imported, 5, 0);
  EXPECT_EQ(imported, std::string("Creating key: 'imported-root', in instance: '") + kInstance +
                          "'...\n\nSUCCESS\n\n" +
                          Table({{"Key ID", "Key Name"}, {id, "imported-root"}}) + "\n");
  auto keys = Json(Vy({"list", "--output", "json"}));
  // Stops the test before keys[0] is read from an empty list.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]["id"], id);
  EXPECT_EQ(keys[0]["extractable"], false);
}

}  // namespace
}  // namespace e2e
