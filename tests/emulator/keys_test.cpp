/*
 * Drives the key collection of the emulator over HTTP: creating, reading, listing, paging and
 * deleting keys, keeping instances apart, and refusing bad input. Requests go mostly through the
 * fixture's helpers, which add the token and instance headers, and replies are parsed back into
 * JSON. Within a test the keys build up in one emulator, so later counts and list positions depend
 * on the earlier creations.
 */
#include "emulator/keys.h"

#include <algorithm>
#include <cctype>

#include "framework/common/base64.h"
#include "framework/common/timefmt/timefmt.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr char kOtherInstance[] = "7d2c1b0a-1234-4abc-9def-0123456789ab";

using EmulatorKeysTest = EmulatorTest;

// The result must hold a reply, since it is dereferenced unchecked; a body that is not JSON throws
// and fails the test.
Json Parse(const httplib::Result& res) { return Json::parse(res->body); }

TEST_F(EmulatorKeysTest, CreateReadListAndDeleteKeys) {
  auto created = Post("/api/v2/keys",
                      KeyBody({{"name", "root-1"}, {"type", kKeyType}, {"extractable", false}}));
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201) << created->body;
  Json reply = Parse(created);
  // Comparing the whole object also rules out extra metadata fields; the order of members does not
  // matter for this JSON type.
  EXPECT_EQ(reply["metadata"], Json({{"collectionType", kKeyType}, {"collectionTotal", 1}}));
  Json root = reply["resources"][0];
  std::string root_id = root["id"];
  EXPECT_EQ(root["name"], "root-1");
  EXPECT_EQ(root["type"], kKeyType);
  EXPECT_EQ(root["extractable"], false);
  EXPECT_EQ(root["state"], 1);
  EXPECT_EQ(root["createdBy"], "iam-EmulatorUser");
  // Fields that do not apply are left out of the reply, not sent as null.
  EXPECT_FALSE(root.contains("payload"));
  EXPECT_FALSE(root.contains("expirationDate"));
  std::string created_at = root["creationDate"];
  // The trailing Z requires UTC, which the RFC 3339 parse alone would not, as it also allows
  // offsets such as +02:00.
  EXPECT_TRUE(created_at.ends_with("Z")) << created_at;
  EXPECT_TRUE(timefmt::ParseRFC3339(created_at).has_value());
  EXPECT_NE(root["crn"].get<std::string>().find(root_id), std::string::npos);

  std::string material = b64::EncodeStd("standard key material");
  // The extractable flag is what makes this a standard key, whose material can be read back; the
  // keys created with false are root keys.
  std::string standard_id = CreateKey("std-1", true, material);
  std::string expiry = "2199-01-02T03:04:05Z";
  auto expiring = Post("/api/v2/keys", KeyBody({{"name", "root-2"},
                                                {"type", kKeyType},
                                                {"extractable", false},
                                                {"expirationDate", expiry}}));
  ASSERT_EQ(expiring->status, 201) << expiring->body;
  // The time must come back in exactly the text that was sent.
  EXPECT_EQ(Parse(expiring)["resources"][0]["expirationDate"], expiry);

  // A standard key's material comes back on a read of the key; a root key's never does.
  auto standard = Get("/api/v2/keys/" + standard_id);
  ASSERT_EQ(standard->status, 200);
  EXPECT_EQ(Parse(standard)["resources"][0]["payload"], material);
  auto root_read = Get("/api/v2/keys/" + root_id);
  ASSERT_EQ(root_read->status, 200);
  EXPECT_EQ(Parse(root_read)["resources"][0]["id"], root_id);
  EXPECT_FALSE(Parse(root_read)["resources"][0].contains("payload"));

  auto list = Get("/api/v2/keys?limit=2000&offset=0");
  ASSERT_EQ(list->status, 200);
  Json all = Parse(list);
  EXPECT_EQ(all["metadata"]["collectionTotal"], 3);
  ASSERT_EQ(all["resources"].size(), 3u);
  // The list is in creation order: root-1, std-1, root-2.
  EXPECT_EQ(all["resources"][0]["name"], "root-1");
  EXPECT_EQ(all["resources"][2]["name"], "root-2");
  // This includes std-1, whose material is returned by a read of that key but not by the list.
  for (const auto& key : all["resources"]) EXPECT_FALSE(key.contains("payload"));

  auto page = Parse(Get("/api/v2/keys?limit=1&offset=1"));
  // collectionTotal counts the keys on this page, here 1, and not the 3 in the instance. Offset 1
  // skips root-1, which leaves std-1.
  EXPECT_EQ(page["metadata"]["collectionTotal"], 1);
  ASSERT_EQ(page["resources"].size(), 1u);
  EXPECT_EQ(page["resources"][0]["name"], "std-1");
  // An offset equal to the number of keys is no error; it gives an empty array, which differs from
  // null in this comparison.
  EXPECT_EQ(Parse(Get("/api/v2/keys?limit=5&offset=3"))["resources"], Json::array());

  // Minimal: 204 without body. Representation: 200 with the deleted key.
  EXPECT_REPLY(Delete("/api/v2/keys/" + standard_id, "return=minimal"), 204, "");
  auto deleted = Delete("/api/v2/keys/" + root_id, "return=representation");
  ASSERT_EQ(deleted->status, 200) << deleted->body;
  Json gone = Parse(deleted);
  EXPECT_EQ(gone["metadata"]["collectionTotal"], 1);
  EXPECT_EQ(gone["resources"][0]["id"], root_id);
  EXPECT_EQ(gone["resources"][0]["deleted"], true);

  // After deletion the ID is unknown to both a read and a second delete, even though the delete
  // above returned the key.
  EXPECT_REPLY(Get("/api/v2/keys/" + root_id), 404, ErrorBody("Not Found: Key could not be found"));
  EXPECT_REPLY(Delete("/api/v2/keys/" + root_id, "return=minimal"), 404,
               ErrorBody("Not Found: Key could not be found"));
  // Of the three keys root-2 is left.
  EXPECT_EQ(Parse(Get("/api/v2/keys"))["metadata"]["collectionTotal"], 1);
}

TEST_F(EmulatorKeysTest, InstancesKeepTheirOwnKeys) {
  std::string id = CreateKey("mine", false);
  std::string upper = kInstance;
  // The upper-case form of the same UUID must find the same keys. The lambda takes unsigned char
  // because toupper is undefined for negative char values.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  EXPECT_EQ(Parse(Get("/api/v2/keys", upper))["resources"].size(), 1u);
  EXPECT_EQ(Parse(Get("/api/v2/keys", kOtherInstance))["resources"], Json::array());
  // A key's ID is not enough to reach it: under another instance it does not exist.
  EXPECT_EQ(Get("/api/v2/keys/" + id, kOtherInstance)->status, 404);
}

TEST_F(EmulatorKeysTest, ImportedKeyMaterialIsChecked) {
  // Root keys are AES keys: 16, 24 or 32 bytes.
  for (std::size_t size : {16u, 24u, 32u}) {
    SCOPED_TRACE(size);
    CreateKey("root", false, b64::EncodeStd(std::string(size, 'k')));
  }
  // Shared by the 20-byte row and the empty one. An empty payload that is present counts as
  // material of zero bytes, not as a request to generate a key. CreateKey leaves out an empty
  // payload, so that row needs a body of its own.
  const std::string wrong_root_size =
      ErrorBody("Bad Request: The key material of a root key must be 16, 24 or 32 bytes long");
  struct Case {
    const char* what;
    OrderedJson key;
    // ErrorBody pastes its message into JSON text without escaping, so quotes in a message must
    // already carry a backslash. The raw strings and the "\\\"" form both yield \" in the body.
    std::string body;
  } cases[] = {
      {"root key of 20 bytes",
       {{"name", "r"}, {"extractable", false}, {"payload", b64::EncodeStd(std::string(20, 'k'))}},
       wrong_root_size},
      {"empty root payload",
       {{"name", "r"}, {"extractable", false}, {"payload", ""}},
       wrong_root_size},
      {"payload not base64",
       {{"name", "r"}, {"extractable", true}, {"payload", "not base64!"}},
       ErrorBody(R"(Bad Request: \"payload\" must be standard base64)")},
      {"no name",
       {{"extractable", false}},
       ErrorBody("Bad Request: \\\"name\\\" must be 1 to 90 characters long")},
      {"wrong type",
       {{"name", "r"}, {"type", "text/plain"}},
       ErrorBody(R"(Bad Request: \"type\" must be application/vnd.zor.kms.key+json)")},
      {"extractable not boolean",
       {{"name", "r"}, {"extractable", "yes"}},
       ErrorBody(R"(Bad Request: \"extractable\" must be a boolean)")},
      {"expiration in the past",
       {{"name", "r"}, {"expirationDate", "2001-01-01T00:00:00Z"}},
       ErrorBody(R"(Bad Request: \"expirationDate\" must lie in the future)")},
      {"expiration not a time",
       {{"name", "r"}, {"expirationDate", "tomorrow"}},
       ErrorBody(R"(Bad Request: \"expirationDate\" must be an RFC 3339 time)")},
      {"expiration beyond the clock",
       {{"name", "r"}, {"expirationDate", "9999-01-01T00:00:00Z"}},
       ErrorBody(R"(Bad Request: \"expirationDate\" must be an RFC 3339 time)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The year 9999 gets the same answer as "tomorrow", although it is well formed, while 2199 is
    // accepted in the first test. Rows without a type are refused for another field, so a missing
    // type is not what gets reported.
    EXPECT_REPLY(Post("/api/v2/keys", KeyBody(c.key)), 400, c.body);
  }
  // Here "resources" is absent altogether, which is answered like a wrong number of keys.
  EXPECT_REPLY(Post("/api/v2/keys", Json({{"metadata", {}}})), 400,
               ErrorBody(R"(Bad Request: \"resources\" must hold exactly one key)"));
  // Sent through Client directly, because the fixture's Post serializes a JSON value and so could
  // not produce this broken text.
  EXPECT_REPLY(Client()->Post("/api/v2/keys", ServiceHeaders(), "{not json", "application/json"),
               400, ErrorBody("Bad Request: The request body must be a JSON object"));
  // The three keys are those of 16, 24 and 32 bytes from the loop at the top; none of the refused
  // requests stored anything.
  EXPECT_EQ(Parse(Get("/api/v2/keys"))["resources"].size(), 3u);
}

TEST_F(EmulatorKeysTest, ListBoundsAreChecked) {
  // The last query pairs a good limit with a fractional offset, so the offset must be checked even
  // when the limit passes.
  for (const char* query :
       {"limit=0", "limit=5001", "limit=x", "offset=-1", "limit=10&offset=1.5"}) {
    SCOPED_TRACE(query);
    auto res = Get(std::string("/api/v2/keys?") + query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
}

}  // namespace
}  // namespace emulator::testing
