// `vy create` against the local key service: the generated and imported key forms, the body
// each sends and both output forms. Its request and its failures are in the tables of
// request_shapes_test.cpp and failure_paths_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ondrela/terminal/colors.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

const std::string kKeyReply =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
    R"("resources":[{"id":"0f1e2d3c-aaaa-bbbb-cccc-000000000001","name":"my-key",)"
    R"("type":"application/vnd.zor.kms.key+json","algorithmType":"AES","createdBy":"user-a",)"
    R"("creationDate":"2020-03-04T15:02:07.8Z","extractable":false,"state":1,)"
    R"("crn":"crn:v1:key<1>&"}]})";

// Wraps one key object in the collection envelope that a create request carries. The test compares
// the body as exact text, so field order and the absence of spaces count.
std::string Body(const std::string& key) {
  return R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
         R"("resources":[)" +
         key + "]}";
}

class CreateTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    // Set after the base set-up has run, so a test that arranges nothing itself gets a 201 with
    // one key record.
    server_.SetDefault(cmdtest::JSONReply(201, kKeyReply));
  }
};

TEST_F(CreateTest, RootKeyPrintsProgressSuccessAndTheTable) {
  auto r = Run({"vy", "create", "my-key"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Creating key: 'my-key', in instance: '") + kInstanceID +
                       "'...\n"
                       "\n"
                       "SUCCESS\n"
                       "\n"
                       "Key ID                                 Key Name   \n"
                       "0f1e2d3c-aaaa-bbbb-cccc-000000000001   my-key   \n"
                       "\n");
  EXPECT_EQ(r.err, "");
  // A successful run refreshes the sign-in exactly once.
  EXPECT_EQ(context_->refreshCalls, 1);
}

TEST_F(CreateTest, StatusWordIsGreenWhenColoursAreOn) {
  terminal::ScopedColors colors(true);
  auto r = Run({"vy", "create", "my-key", "--output", "table"});
  EXPECT_EQ(r.status, 0);
  // With --output given there is no progress line, so the status word opens the output. The 20
  // bytes are 7 for the colour sequence, 7 for SUCCESS, 4 for the reset and 2 newlines.
  EXPECT_EQ(r.out.substr(0, 20), "\x1B[32;1mSUCCESS\x1B[0m\n\n");
}

TEST_F(CreateTest, JSONOutputPrintsOnlyTheCreatedRecord) {
  auto r = Run({"vy", "create", "my-key", "--output", "json"});
  EXPECT_EQ(r.status, 0);
  // The record stands without its collection envelope, indented with tabs and with its fields in
  // the order of the reply.
  EXPECT_EQ(r.out,
            "{\n"
            "\t\"id\": \"0f1e2d3c-aaaa-bbbb-cccc-000000000001\",\n"
            "\t\"name\": \"my-key\",\n"
            "\t\"type\": \"application/vnd.zor.kms.key+json\",\n"
            "\t\"algorithmType\": \"AES\",\n"
            "\t\"createdBy\": \"user-a\",\n"
            "\t\"creationDate\": \"2020-03-04T15:02:07.8Z\",\n"
            "\t\"extractable\": false,\n"
            "\t\"state\": 1,\n"
            "\t\"crn\": \"crn:v1:key\\u003c1\\u003e\\u0026\"\n"
            "}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CreateTest, AnyOtherOutputValueDropsTheProgressLineAndPrintsTheTable) {
  // The match on json is case-sensitive: JSON in capitals gets the table, just as the word table
  // does.
  for (const char* value : {"JSON", "table"}) {
    SCOPED_TRACE(value);
    auto r = Run({"vy", "create", "my-key", "--output", value});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "SUCCESS\n"
              "\n"
              "Key ID                                 Key Name   \n"
              "0f1e2d3c-aaaa-bbbb-cccc-000000000001   my-key   \n"
              "\n");
  }
}

// Which key each combination of options creates: the key object the service receives.
TEST_F(CreateTest, OptionsChooseTheKeyThatIsSent) {
  struct Case {
    std::vector<std::string> words;
    std::string key;
  };
  const std::string type = R"("type":"application/vnd.zor.kms.key+json",)";
  // Without -s the key is a root key, sent as not extractable; -s turns that to true. A second
  // name, as in the first case, is ignored. Key material is sent as typed in payload, and a nonce
  // together with an IV adds the encryption algorithm as well.
  const std::vector<Case> cases = {
      {{"vy", "create", "a", "b"}, R"({"name":"a",)" + type + R"("extractable":false})"},
      {{"vy", "create", "std", "-s"}, R"({"name":"std",)" + type + R"("extractable":true})"},
      {{"vy", "create", "imp", "-k", "Zm9vYmFy"},
       R"({"name":"imp",)" + type + R"("extractable":false,"payload":"Zm9vYmFy"})"},
      {{"vy", "create", "imp", "-s", "-k", "Zm9vYmFy"},
       R"({"name":"imp",)" + type + R"("extractable":true,"payload":"Zm9vYmFy"})"},
      {{"vy", "create", "sec", "-k", "RU5D", "-n", "Tk9OQ0U=", "-v", "SVY="},
       R"({"name":"sec",)" + type +
           R"("extractable":false,"payload":"RU5D","encryptionAlgorithm":"RSAES_OAEP_SHA_256",)"
           R"("encryptedNonce":"Tk9OQ0U=","iv":"SVY="})"},
      // A nonce without its IV is dropped: a plain import.
      {{"vy", "create", "half", "-k", "RU5D", "-n", "Tk9OQ0U="},
       R"({"name":"half",)" + type + R"("extractable":false,"payload":"RU5D"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[2]);
    // The server keeps its record between passes; without this the second case would count two
    // requests.
    server_.ClearRequests();
    auto r = Run(c.words);
    EXPECT_EQ(r.status, 0) << r.out;
    auto requests = server_.Requests();
    // An assertion rather than an expectation, because the next line indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, Body(c.key));
  }
}

}  // namespace
