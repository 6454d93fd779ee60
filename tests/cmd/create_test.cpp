// `vy create` against the local key service: the generated and imported key forms, the body
// each sends, both output forms, and every failure with its exact output and status.
#include <gtest/gtest.h>

#include <functional>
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

const std::string kCreateUsage =
    "NAME:\n"
    "  zorcloud vy create - Create a key or import your own key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy create KEY_NAME [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy create my-imported-root-key -k $KEY_MATERIAL\n"
    "\n"
    "OPTIONS:\n"
    "  -n, --encrypted-nonce string   Verify a request to import a key by providing an "
    "encrypted nonce. See 'zorcloud vy import-token --help'.\n"
    "  -v, --iv string                Provide the IV that is generated after you encrypt a "
    "nonce. See 'zorcloud vy import-token --help'\n"
    "  -k, --key-material string      Import a base64 encoded key. To generate a new key, omit "
    "this option.\n"
    "      --output string            Used to designate the output as JSON\n"
    "  -s, --standard-key             Create a standard key. To create a root key, omit this "
    "option.\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.\n"
    "\n";

const std::string kHint =
    "To retrieve your instance ID, run 'zorcloud resource service-instances' to get the name of "
    "your Veyra service instance.\n"
    "Then run 'zorcloud resource service-instance <instance_name> --id' to retrieve your "
    "instance ID.\n";

std::string Body(const std::string& key) {
  return R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
         R"("resources":[)" +
         key + "]}";
}

class CreateTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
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

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v2/keys");
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer test-access-token");
  EXPECT_EQ(requests[0].Header("ondrela-instance"), kInstanceID);
  EXPECT_EQ(requests[0].Header("accept"), "application/vnd.zor.collection+json");
  EXPECT_EQ(requests[0].body, Body(R"({"name":"my-key","type":"application/vnd.zor.kms.key+json",)"
                                   R"("extractable":false})"));
  EXPECT_EQ(context_->refreshCalls, 1);
}

TEST_F(CreateTest, StatusWordIsGreenWhenColoursAreOn) {
  terminal::ScopedColors colors(true);
  auto r = Run({"vy", "create", "my-key", "--output", "table"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 20), "\x1B[32;1mSUCCESS\x1B[0m\n\n");
}

TEST_F(CreateTest, JSONOutputPrintsOnlyTheCreatedRecord) {
  auto r = Run({"vy", "create", "my-key", "--output", "json"});
  EXPECT_EQ(r.status, 0);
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
    server_.ClearRequests();
    auto r = Run(c.words);
    EXPECT_EQ(r.status, 0) << r.out;
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, Body(c.key));
  }
}

TEST_F(CreateTest, FailuresPrintTheirMessageAndEndWithTheirStatus) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::function<void()> arrange;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no key name",
       {"vy", "create"},
       [] {},
       1,
       "Incorrect usage. To create a key, provide KEY_NAME as an argument.\n",
       kCreateUsage},
      {"no endpoint",
       {"vy", "create", "k"},
       [this] {
         env_.Unset("VY_PRIVATE_ADDR");
         context_->region = {"xx-none", "xx-none"};
       },
       1,
       "Veyra is not yet available in the region that you are logged in to.\n\n",
       ""},
      {"no instance",
       {"vy", "create", "k"},
       [this] { env_.Unset("VY_INSTANCE_ID"); },
       1,
       "\nFAILED\n\nYou must specify an instance ID by using an environment variable or the "
       "'-i, --instance-id' flag.\n\n" +
           kHint + "\n",
       ""},
      // The instance is checked before the key material.
      {"invalid instance",
       {"vy", "create", "k", "-i", "not-a-uuid", "-k", "%%%"},
       [] {},
       1,
       "\nFAILED\n\nInstance ID: 'not-a-uuid' is not a valid uuid.\n\n" + kHint + "\n",
       ""},
      // The key material is checked before the standard-key conflict.
      {"key material not base64",
       {"vy", "create", "k", "-k", "Zm9", "-s", "-n", "Tk9OQ0U="},
       [] {},
       1,
       "Incorrect usage. Imported key material must be base64 encoded.\n",
       kCreateUsage},
      {"nonce with a standard key",
       {"vy", "create", "k", "-s", "-n", "Tk9OQ0U="},
       [] {},
       2,
       "Import tokens are not supported with standard keys.\n",
       ""},
      {"IV with a standard key",
       {"vy", "create", "k", "-s", "-k", "RU5D", "-v", "SVY="},
       [] {},
       2,
       "Import tokens are not supported with standard keys.\n",
       ""},
      {"token refresh failed",
       {"vy", "create", "k"},
       [this] { context_->refresh = [] { return veyra::Fail("refresh token expired"); }; },
       1,
       "FAILED\n\nInternal Error, try again.\n\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("VY_PRIVATE_ADDR", ServiceURL());
    env_.Set("VY_INSTANCE_ID", kInstanceID);
    context_->refresh = nullptr;
    context_->refreshCalls = 0;
    c.arrange();
    auto r = Run(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(server_.Requests().empty());
    // Only the last case gets as far as the sign-in refresh.
    EXPECT_EQ(context_->refreshCalls, c.name == "token refresh failed" ? 1 : 0);
  }
}

TEST_F(CreateTest, ServiceErrorPrintsFailedAndTheServiceMessage) {
  server_.SetDefault(cmdtest::JSONReply(
      400, R"({"metadata":{"collectionType":"application/vnd.zor.error+json","collectionTotal":1},)"
           R"("resources":[{"errorMsg":"Bad Request: Key material is invalid"}]})"));
  auto r = Run({"vy", "create", "k", "-k", "Zm9vYmFy", "--output", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FAILED\n\nBad Request: Key material is invalid\n\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
