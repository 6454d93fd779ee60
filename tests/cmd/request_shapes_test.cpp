// The one request each service command sends on its way to success, in one table: method, path,
// query, body and the headers that command adds. Every request also carries the refreshed
// sign-in token and the instance ID. What the commands print is tested beside each command.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace request_shapes {
namespace {

using cmdtest::CmdTest;
using cmdtest::JSONReply;

// A success with no body at all, as delete and rotate get it; the commands must not try to read a
// record from it.
testsupport::Reply NoContent() {
  testsupport::Reply reply;
  reply.status = 204;
  return reply;
}

// The three reply strings must stay above kShapes. Objects in one file are initialized in the
// order they are defined, and the table uses these strings while it is being built.
const std::string kKeyReply =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
    R"("resources":[{"id":"key-1","name":"my-key","extractable":false}]})";
const std::string kPolicyReply =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.policy+json","collectionTotal":1},)"
    R"("resources":[{"type":"application/vnd.zor.kms.policy+json","rotation":{"interval_month":3}}]})";
const std::string kTokenReply =
    R"({"id":"tok-1","creationDate":"2020-03-04T15:02:07.8Z",)"
    R"("expirationDate":"2020-03-04T15:12:07Z","maxAllowedRetrievals":3,"remainingRetrievals":3})";

// One row is a command line, the reply it gets and the request expected. The query is written
// without its question mark. The body is compared as text, so the order of members and the absence
// of spaces are part of what is checked, not just the JSON meaning.
struct Shape {
  std::vector<std::string> words;
  testsupport::Reply reply;
  std::string method;
  std::string path;
  std::string query;
  std::string body;
  // Only the headers listed are looked up. An empty list does not claim that the request has no
  // others, so an unexpected extra header would go unnoticed.
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the two every request has
};

// Some rows differ in ways that are easy to miss. Rotate without -k still sends "{}", not an empty
// body. "AAD_1, AAD_2" is split at the comma and loses the space, giving two entries. Wrap writes
// plaintext before aad, while unwrap writes aad before ciphertext. Import-token create without
// options sends 1 retrieval and 600 for the expiration, and a spare word after its options changes
// nothing.
const std::vector<Shape> kShapes = {
    {{"vy", "get", "key-1"},
     JSONReply(200, kKeyReply),
     "GET",
     "/api/v2/keys/key-1",
     "",
     "",
     {{"accept", "application/vnd.zor.collection+json"}}},
    {{"vy", "delete", "key-1"},
     NoContent(),
     "DELETE",
     "/api/v2/keys/key-1",
     "",
     "",
     {{"Prefer", "return=minimal"}}},
    {{"vy", "list"},
     JSONReply(200, kKeyReply),
     "GET",
     "/api/v2/keys",
     "limit=200&offset=0",
     "",
     {}},
    {{"vy", "rotate", "root-1"},
     NoContent(),
     "POST",
     "/api/v2/keys/root-1",
     "action=rotate",
     "{}",
     {}},
    {{"vy", "rotate", "root-1", "-k", "TkVXTUFURVJJQUw="},
     NoContent(),
     "POST",
     "/api/v2/keys/root-1",
     "action=rotate",
     R"({"payload":"TkVXTUFURVJJQUw="})",
     {}},
    {{"vy", "wrap", "root-1", "-p", "Zm9yLWRvY3Mtb25seS0x", "-a", "AAD_1, AAD_2"},
     JSONReply(200, R"({"ciphertext":"V1JBUFBFRA=="})"),
     "POST",
     "/api/v2/keys/root-1",
     "action=wrap",
     R"({"plaintext":"Zm9yLWRvY3Mtb25seS0x","aad":["AAD_1","AAD_2"]})",
     {}},
    {{"vy", "unwrap", "root-1", "V1JBUFBFRA==", "-a", "AAD_1, AAD_2"},
     JSONReply(200, R"({"plaintext":"UExBSU4=","ciphertext":"UkVXUkFQUEVE"})"),
     "POST",
     "/api/v2/keys/root-1",
     "action=unwrap",
     R"({"aad":["AAD_1","AAD_2"],"ciphertext":"V1JBUFBFRA=="})",
     {}},
    {{"vy", "create", "my-key"},
     JSONReply(201, kKeyReply),
     "POST",
     "/api/v2/keys",
     "",
     R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
     R"("resources":[{"name":"my-key","type":"application/vnd.zor.kms.key+json",)"
     R"("extractable":false}]})",
     {{"accept", "application/vnd.zor.collection+json"}}},
    {{"vy", "policy", "get", "key-1"},
     JSONReply(200, kPolicyReply),
     "GET",
     "/api/v2/keys/key-1/policies",
     "",
     "",
     {}},
    {{"vy", "policy", "set", "key-1", "-p", "3", "--set-type", "rotation"},
     JSONReply(200, kPolicyReply),
     "PUT",
     "/api/v2/keys/key-1/policies",
     "",
     R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json",)"
     R"("collectionTotal":1},"resources":[{"type":"application/vnd.zor.kms.policy+json",)"
     R"("rotation":{"interval_month":3}}]})",
     {{"Prefer", "return=minimal"}}},
    {{"vy", "import-token", "create"},
     JSONReply(201, kTokenReply),
     "POST",
     "/api/v2/import_token",
     "",
     R"({"maxAllowedRetrievals":1,"expiration":600})",
     {}},
    {{"vy", "import-token", "create", "--max-retrievals=3", "--expiration=300"},
     JSONReply(201, kTokenReply),
     "POST",
     "/api/v2/import_token",
     "",
     R"({"maxAllowedRetrievals":3,"expiration":300})",
     {}},
    // Zero leaves both values out.
    {{"vy", "import-token", "create", "-m", "0", "-e", "0", "ignored"},
     JSONReply(201, kTokenReply),
     "POST",
     "/api/v2/import_token",
     "",
     "{}",
     {}},
    {{"vy", "import-token", "get"},
     JSONReply(200, R"({"id":"tok-1","payload":"UEVNPD4m","nonce":"Tk9OQ0U="})"),
     "GET",
     "/api/v2/import_token",
     "",
     "",
     {}},
};

using RequestShapesTest = CmdTest;

// A new service command needs a row in kShapes to be covered here. The rows share one fixture, so
// the loop resets the recorded requests and the reply for each.
TEST_F(RequestShapesTest, EachCommandSendsItsOneRequest) {
  for (const Shape& shape : kShapes) {
    std::string name;
    // Starts at 1 to leave out "vy", which begins each row.
    for (std::size_t i = 1; i < shape.words.size(); ++i) name += shape.words[i] + " ";
    SCOPED_TRACE(name);
    // Without this the requests of earlier rows would still be counted, and the check for exactly
    // one would fail from the second row on.
    server_.ClearRequests();
    server_.SetDefault(shape.reply);
    auto r = Run(shape.words);
    // The status is checked too, because a command could send the right request and then fail on
    // the reply.
    EXPECT_EQ(r.status, 0) << r.out;
    auto requests = server_.Requests();
    // This has to be an ASSERT: requests[0] is read next, and with an empty list that would be
    // undefined behavior. A failure here ends the test, so the rows after it are not run.
    ASSERT_EQ(requests.size(), 1u);
    // Refers into the local requests, which therefore has to live until the end of the round.
    const testsupport::RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, shape.method);
    EXPECT_EQ(request.path, shape.path);
    EXPECT_EQ(request.query, shape.query);
    EXPECT_EQ(request.body, shape.body);
    // These two are expected of each row, which is why they are not repeated in the table. The
    // Authorization value has to be the full "Bearer" form.
    EXPECT_EQ(request.Header("Authorization"), "Bearer test-access-token");
    EXPECT_EQ(request.Header("ondrela-instance"), "d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11");
    for (const auto& [header, value] : shape.headers) {
      EXPECT_EQ(request.Header(header), value) << header;
    }
  }
}

}  // namespace
}  // namespace request_shapes
