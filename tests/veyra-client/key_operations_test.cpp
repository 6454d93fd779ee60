/*
 * Exercises the key calls of vy::API end to end over a local HTTPS server. The tests queue canned
 * replies, make a call, then compare the recorded request and the value or error handed back. A
 * reply has to be queued before the call that uses it, and LastRequest read before a later call
 * replaces it. Bodies are compared as exact text, so member order, escaping and left-out members
 * are part of what is checked.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/common/base64.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"
#include "tests/veyra-client/service_fixture.h"
#include "veyra-client/key.h"

namespace {

using vytest::Answer;
using vytest::OneKey;

// The opening of a one-key collection. The creation test appends one key object and "]}" to it,
// which keeps collectionTotal at 1 correct.
constexpr char kEnvelope[] =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
    R"("resources":[)";

using KeyOperations = vytest::ServiceTest;

TEST_F(KeyOperations, CreationBodies) {
  // The half second pins the date format: .5 has to go out as .5, neither dropped nor padded with
  // zeros.
  auto expires = timefmt::ParseRFC3339("2030-01-02T03:04:05.5Z");
  ASSERT_TRUE(expires);
  // key_object is the exact text expected between the envelope and the closing "]}"; what labels
  // the case in failure output.
  struct Case {
    const char* what;
    std::function<veyra::Result<vy::Key>(vy::API&, const vy::Context&)> call;
    std::string key_object;
  };
  const std::vector<Case> cases = {
      {"root key",
       [](vy::API& a, const vy::Context& c) { return a.CreateRootKey(c, "k<1>&", std::nullopt); },
       R"({"name":"k\u003c1\u003e\u0026","type":"application/vnd.zor.kms.key+json","extractable":false})"},
      {"standard key with expiration",
       [&](vy::API& a, const vy::Context& c) { return a.CreateStandardKey(c, "k2", *expires); },
       R"({"name":"k2","type":"application/vnd.zor.kms.key+json","extractable":true,)"
       R"("expirationDate":"2030-01-02T03:04:05.5Z"})"},
      {"secure import",
       [](vy::API& a, const vy::Context& c) {
         // Given both a nonce and an IV, the body also names the encryption algorithm, which the
         // caller does not pass.
         return a.CreateImportedRootKey(c, "k3", std::nullopt, "cGF5", "bm9uY2U=", "aXY=");
       },
       R"({"name":"k3","type":"application/vnd.zor.kms.key+json","extractable":false,)"
       R"("payload":"cGF5","encryptionAlgorithm":"RSAES_OAEP_SHA_256","encryptedNonce":"bm9uY2U=","iv":"aXY="})"},
      {"nonce without IV is dropped",
       [](vy::API& a, const vy::Context& c) {
         // The empty IV takes the nonce and the algorithm out with it, so what remains is a plain
         // import with its payload.
         return a.CreateImportedRootKey(c, "k4", std::nullopt, "cGF5", "bm9uY2U=", "");
       },
       R"({"name":"k4","type":"application/vnd.zor.kms.key+json","extractable":false,"payload":"cGF5"})"},
      {"imported standard key without payload",
       [](vy::API& a, const vy::Context& c) {
         // An empty payload is left out, not sent as "", so the body has the same members as a
         // created standard key without expiration.
         return a.CreateImportedStandardKey(c, "k5", std::nullopt, "");
       },
       R"({"name":"k5","type":"application/vnd.zor.kms.key+json","extractable":true})"},
  };
  vy::API api = Client();
  for (const Case& c : cases) {
    server.Enqueue(Answer(201, OneKey("new-id")));
    auto key = c.call(api, ctx);
    // Asserted, since the key is dereferenced next; a failure here ends the whole loop, while the
    // expectations below let the remaining cases run.
    ASSERT_TRUE(key) << c.what << ": " << key.error().message;
    EXPECT_EQ(key->ID, "new-id");
    auto seen = server.LastRequest();
    EXPECT_EQ(seen.method, "POST") << c.what;
    EXPECT_EQ(seen.path, "/api/v2/keys") << c.what;
    EXPECT_EQ(seen.query, "") << c.what;
    EXPECT_EQ(seen.body, kEnvelope + c.key_object + "]}") << c.what;
  }
}

// A success status alone is not enough. An empty resources array and a 204, for which the client
// returns before reading any record, both have to end in the same error and not in an empty key.
TEST_F(KeyOperations, SuccessWithoutAKeyIsAnErrorForReadAndCreate) {
  vy::API api = Client();
  server.Enqueue(Answer(200, R"({"metadata":{"collectionTotal":0},"resources":[]})"));
  auto got = api.GetKey(ctx, "k");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "the service returned no key");

  server.Enqueue(Answer(204, ""));
  auto created = api.CreateRootKey(ctx, "k", std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "the service returned no key");
}

TEST_F(KeyOperations, ListingQuery) {
  vy::API api = Client();
  struct Case {
    int limit, offset;
    const char* query;
  };
  // A limit of 0 becomes 2000 in the query. Other values go out as given, so -1 stays -1 and is
  // left to the service to judge.
  for (Case c : {Case{0, 0, "limit=2000&offset=0"}, Case{200, 5, "limit=200&offset=5"},
                 Case{-1, 0, "limit=-1&offset=0"}}) {
    server.Enqueue(Answer(200, OneKey("a")));
    auto keys = api.GetKeys(ctx, c.limit, c.offset);
    ASSERT_TRUE(keys) << keys.error().message;
    auto seen = server.LastRequest();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/api/v2/keys");
    EXPECT_EQ(seen.query, c.query);
  }
}

TEST_F(KeyOperations, ReadsEveryFieldOfAKey) {
  // The unknown member has to be skipped without an error. The expiration carries +01:00 so that
  // writing the key back shows whether the offset is kept or turned into UTC.
  server.Enqueue(Answer(
      200, R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},
    "resources":[{"id":"id1","name":"n","description":"d","type":"t","tags":["x","y"],
    "algorithmType":"AES","createdBy":"me","creationDate":"2020-03-04T15:02:07.8Z",
    "extractable":true,"expirationDate":"2021-01-01T00:00:00+01:00","payload":"cA==","state":1,
    "encryptionAlgorithm":"e","crn":"crn:1","encryptedNonce":"en","iv":"iv","unknown":{"x":1}}]})"));
  vy::API api = Client();
  auto key = api.GetKey(ctx, "id1");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->Tags, (std::vector<std::string>{"x", "y"}));
  ASSERT_TRUE(key->CreationDate);
  EXPECT_EQ(timefmt::AsText(*key->CreationDate), "2020-03-04 15:02:07.8 +0000 UTC");
  ASSERT_TRUE(key->Expiration);
  EXPECT_EQ(key->State, 1);
  EXPECT_TRUE(key->Extractable);

  // Written back in field order, "Tags" with its capital T.
  auto json = vy::ToJSON(*key);
  ASSERT_TRUE(json);
  EXPECT_EQ(
      gojson::Marshal(*json),
      R"({"id":"id1","name":"n","description":"d","type":"t","Tags":["x","y"],)"
      R"("algorithmType":"AES","createdBy":"me","creationDate":"2020-03-04T15:02:07.8Z",)"
      R"("extractable":true,"expirationDate":"2021-01-01T00:00:00+01:00","payload":"cA==",)"
      R"("state":1,"encryptionAlgorithm":"e","crn":"crn:1","encryptedNonce":"en","iv":"iv"})");
  // Even an empty key writes extractable, since false is a meaningful value there. An absent list
  // writes null, not [].
  EXPECT_EQ(gojson::Marshal(*vy::ToJSON(vy::Key{})), R"({"extractable":false})");
  EXPECT_EQ(gojson::Marshal(*vy::ToJSON(std::optional<std::vector<vy::Key>>())), "null");
}

TEST_F(KeyOperations, DeleteWithEachPreference) {
  vy::API api = Client();
  server.Enqueue(Answer(204, ""));
  auto minimal = api.DeleteKey(ctx, "k1", vy::ReturnMinimal);
  ASSERT_TRUE(minimal) << minimal.error().message;
  // Two layers: the Result tells whether the call succeeded, the optional inside it whether a key
  // came back. A 204 gives success with an empty optional.
  EXPECT_FALSE(minimal->has_value());
  auto seen = server.LastRequest();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.path, "/api/v2/keys/k1");
  EXPECT_EQ(seen.Header("Prefer"), "return=minimal");
  EXPECT_EQ(seen.body, "");

  server.Enqueue(Answer(200, OneKey("k1", "gone")));
  auto full = api.DeleteKey(ctx, "k1", vy::ReturnRepresentation);
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_TRUE(full->has_value());
  EXPECT_EQ((*full)->Name, "gone");
  EXPECT_EQ(server.LastRequest().Header("Prefer"), "return=representation");

  // The value 2 has no Prefer text, so the call fails before anything is sent and the request
  // count stays at the two deletions above.
  auto bad = api.DeleteKey(ctx, "k1", static_cast<vy::PreferReturn>(2));
  EXPECT_FALSE(bad);
  EXPECT_EQ(server.Requests().size(), 2u);
}

// The actions are POSTs told apart by the action in the query. The bodies differ in which members
// are present and in what order.
TEST_F(KeyOperations, KeyActionBodies) {
  vy::API api = Client();
  const std::vector<std::string> two = {"AAD_1", "AAD 2"};
  // An empty list has to behave like a null pointer: "aad" is left out, not sent as [].
  const std::vector<std::string> none;

  server.Enqueue(Answer(200, R"({"ciphertext":"Y2lwaGVy"})"));
  auto wrapped = api.Wrap(ctx, "root", "aGVsbG8=", &two);
  ASSERT_TRUE(wrapped) << wrapped.error().message;
  EXPECT_EQ(*wrapped, "Y2lwaGVy");
  auto seen = server.LastRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/v2/keys/root");
  EXPECT_EQ(seen.query, "action=wrap");
  EXPECT_EQ(seen.body, R"({"plaintext":"aGVsbG8=","aad":["AAD_1","AAD 2"]})");

  server.Enqueue(Answer(200, R"({"plaintext":"ZGVr","ciphertext":"d3JhcHBlZA=="})"));
  auto dek = api.WrapCreateDEK(ctx, "root", &none);
  ASSERT_TRUE(dek) << dek.error().message;
  EXPECT_EQ(dek->PlainText, "ZGVr");
  EXPECT_EQ(dek->CipherText, "d3JhcHBlZA==");
  // With neither plaintext nor additional data there is still a body, the empty object.
  EXPECT_EQ(server.LastRequest().body, "{}");

  server.Enqueue(Answer(200, R"({"plaintext":"cGxhaW4=","ciphertext":"bmV3"})"));
  // Ciphertext is not checked the way Wrap checks its plaintext: this text is no base64 and still
  // reaches the service unchanged.
  auto unwrapped = api.UnwrapV2(ctx, "root", "not base64!", nullptr);
  ASSERT_TRUE(unwrapped) << unwrapped.error().message;
  EXPECT_EQ(unwrapped->PlainText, "cGxhaW4=");
  EXPECT_EQ(unwrapped->CipherText, "bmV3");
  seen = server.LastRequest();
  EXPECT_EQ(seen.query, "action=unwrap");
  EXPECT_EQ(seen.body, R"({"ciphertext":"not base64!"})");

  server.Enqueue(Answer(200, R"({"plaintext":"cGxhaW4="})"));
  auto plain = api.Unwrap(ctx, "root", "Y3Q=", &two);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "cGxhaW4=");
  // Here "aad" comes before "ciphertext", while in the wrap body it follows "plaintext".
  EXPECT_EQ(server.LastRequest().body, R"({"aad":["AAD_1","AAD 2"],"ciphertext":"Y3Q="})");

  server.Enqueue(Answer(204, ""));
  // Rotation needs nothing from the reply, so a 204 and a 200 with an empty object both count as
  // success. An empty payload is left out of the body.
  ASSERT_TRUE(api.Rotate(ctx, "root", ""));
  seen = server.LastRequest();
  EXPECT_EQ(seen.query, "action=rotate");
  EXPECT_EQ(seen.body, "{}");
  server.Enqueue(Answer(200, "{}"));
  ASSERT_TRUE(api.Rotate(ctx, "root", "bmV3a2V5"));
  EXPECT_EQ(server.LastRequest().body, R"({"payload":"bmV3a2V5"})");
}

TEST_F(KeyOperations, WrapRefusesPlaintextThatIsNotBase64BeforeSending) {
  vy::API api = Client();
  // Three kinds of bad input: a wrong length, a character outside the alphabet, and missing
  // padding.
  for (const char* bad : {"abc", "a*==", "aGVsbG8"}) {
    auto wrapped = api.Wrap(ctx, "root", bad, nullptr);
    ASSERT_FALSE(wrapped) << bad;
    // The expected text is taken from the decoder itself. A new sample must be one that DecodeStd
    // refuses, because error() is read without a check.
    EXPECT_EQ(wrapped.error().message, b64::DecodeStd(bad).error().message);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The client takes errorMsg of the first resource as the error's message. Without that member the
// message here would be the whole body.
TEST_F(KeyOperations, ServiceErrorsPassThrough) {
  server.Enqueue(
      Answer(400, R"({"resources":[{"errorMsg":"Unwrap failed: invalid ciphertext"}]})"));
  vy::API api = Client();
  auto unwrapped = api.Unwrap(ctx, "root", "Y3Q=", nullptr);
  ASSERT_FALSE(unwrapped);
  EXPECT_EQ(unwrapped.error().message, "Unwrap failed: invalid ciphertext");
}

}  // namespace
