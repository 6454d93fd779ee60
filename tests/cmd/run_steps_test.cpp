// The shared steps from a command to a ready client: endpoint, instance ID, AAD limits,
// base64 test, client construction and the failure output.
#include "cmd/run_steps.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "tests/cmd/support/cmd_fixture.h"
#include "tests/framework/common/http/watched_relay.h"

namespace {

using cmdtest::CmdTest;

// The hint as printed with colours off. It ends without a line feed because the steps differ
// there: ErrExit puts two after it, PreRunFailure one.
const std::string kHint =
    "To retrieve your instance ID, run 'zorcloud resource service-instances' to get the name of "
    "your Veyra service instance.\n"
    "Then run 'zorcloud resource service-instance <instance_name> --id' to retrieve your "
    "instance ID.";

class RunStepsTest : public CmdTest {
 protected:
  // Resolves from the environment, settings and region as they stand at the call, so a case sets
  // all three first.
  veyra::Result<std::string> Endpoint() { return cmd::GetEndpoint(*context_); }
};

TEST_F(RunStepsTest, InstanceIDForms) {
  struct Case {
    std::string id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11", true},
      {"D7C4D6A0-3B1E-4D4E-9B8A-2F0C6B2A1E11", true},
      {"d7c4d6a03b1e4d4e9b8a2f0c6b2a1e11", true},
      {"{d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11}", true},
      {"urn:uuid:d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11", true},
      {"urn:uuid:d7c4d6a03b1e4d4e9b8a2f0c6b2a1e11", true},
      {"d7c4d6a0-3b1e-4d4e-9b8a02f0c6b2a1e11", false},  // dash missing at position 24
      {"d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e1g", false},
      {"d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e1", false},
      {"(d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11)", false},
      {"URN:UUID:d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e11", false},
      {"{d7c4d6a03b1e4d4e9b8a2f0c6b2a1e11}", false},
      {"not-an-id", false},
  };
  for (const Case& c : cases) {
    auto result = cmd::CheckValidInstance(c.id);
    EXPECT_EQ(result.has_value(), c.valid) << c.id;
    if (result) {
      EXPECT_EQ(*result, c.id) << "the ID is never rewritten";
    }
    if (!c.valid && !result) {
      EXPECT_EQ(result.error().message, "Instance ID: '" + c.id + "' is not a valid uuid.");
      EXPECT_EQ(result.error().kind, cmd::ErrorKind::Instance);
    }
  }
}

TEST_F(RunStepsTest, InstanceIDComesFromTheOptionElseTheEnvironment) {
  auto given = cmd::CheckValidInstance("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

  auto fromEnvironment = cmd::CheckValidInstance("");
  ASSERT_TRUE(fromEnvironment);
  EXPECT_EQ(*fromEnvironment, kInstanceID);

  env_.Unset("VY_INSTANCE_ID");
  auto missing = cmd::CheckValidInstance("");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "You must specify an instance ID by using an environment variable or the '-i, "
            "--instance-id' flag.");
  EXPECT_EQ(missing.error().kind, cmd::ErrorKind::Instance);
}

// The error keeps plain text; the failure step adds the red FAILED, the spacing and the hint
// with its commands in yellow.
TEST_F(RunStepsTest, RefusedInstanceShowsColouredAtTheFailureStep) {
  terminal::ScopedColors on(true);
  std::ostringstream out;
  terminal::SetOutput(&out);
  auto result = cmd::CheckValidInstance("x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Instance ID: 'x' is not a valid uuid.");

  auto target = cmd::EndpointAndInstance(*context_, "x");
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error(), 1);
  EXPECT_EQ(out.str(),
            "\n\x1B[31;1mFAILED\x1B[0m\n\nInstance ID: 'x' is not a valid uuid.\n\n"
            "To retrieve your instance ID, run \x1B[33;1m'zorcloud resource service-instances'"
            "\x1B[0m to get the name of your Veyra service instance.\n"
            "Then run \x1B[33;1m'zorcloud resource service-instance <instance_name> --id'\x1B[0m "
            "to retrieve your instance ID.\n\n");
}

// Up to 126 strings of up to 255 bytes each pass. The count is tested before the lengths: 127
// strings of 300 bytes break both limits and report the count.
TEST(CheckAAD, CountAndLengthLimits) {
  const std::string count = "Supplied AAD must be fewer than 126 strings separated by spaces.";
  const std::string length = "Supplied AAD cannot be longer than 255 characters per string.";
  struct Case {
    const char* name;
    std::vector<std::string> aad;
    std::string error;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"126 texts", std::vector<std::string>(126, "a"), ""},
      {"127 texts", std::vector<std::string>(127, "a"), count},
      {"255 bytes", {"a", std::string(255, 'b')}, ""},
      {"256 bytes", {"a", std::string(256, 'b')}, length},
      // Bytes, not characters: 128 two-byte characters are 256 bytes.
      {"256 UTF-8 bytes",
       {[] {
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\xc3\xa9";
         return s;
       }()},
       length},
      {"count checked first", std::vector<std::string>(127, std::string(300, 'x')), count},
  };
  for (const Case& c : cases) {
    auto result = cmd::CheckAAD(c.aad);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name;
    } else {
      // Stops the test if a bad list passes, since the lines below read the error of the result.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message, c.error) << c.name;
      // The kind that gives wrap and unwrap their longer failure block.
      EXPECT_EQ(result.error().kind, cmd::ErrorKind::AAD) << c.name;
    }
  }
}

// Line breaks are skipped before the length counts: "Zm9v\r\nYmE=" is read as the eight characters
// "Zm9vYmE=", which decode to "fooba". Empty text passes, so an empty value is not an encoding
// error.
TEST(CheckBase64, StandardAlphabetWithPadding) {
  EXPECT_TRUE(cmd::CheckBase64(""));
  EXPECT_TRUE(cmd::CheckBase64("Zm9vYmFy"));
  EXPECT_TRUE(cmd::CheckBase64("Zm9v\r\nYmE="));
  EXPECT_FALSE(cmd::CheckBase64("Zm9vYmE"));   // padding missing
  EXPECT_FALSE(cmd::CheckBase64("Zm9_YmE="));  // URL alphabet
  EXPECT_FALSE(cmd::CheckBase64("not base64!"));
}

// The order is VY_PRIVATE_ADDR, then the stored TARGET_REGION, then the session's region. The
// first one that is set decides: the private address is returned unchecked, and an unknown target
// region ends in the error instead of falling through to the session.
TEST_F(RunStepsTest, EndpointResolution) {
  // Joined by the compiler, so the domain macro has to be a string literal.
  const std::string usSouth = "https://us-south." VEYRA_ENDPOINT_DOMAIN;
  const std::string euDe = "https://eu-de." VEYRA_ENDPOINT_DOMAIN;
  const std::string staging = VEYRA_STAGING_ENDPOINT;
  const std::string unavailable =
      "Veyra is not yet available in the region that you are logged in to.";
  struct Case {
    const char* name;
    std::string privateAddr;
    std::string target;  // TARGET_REGION setting, empty: not stored
    std::string session;
    std::string endpoint;  // empty: the region error
  };
  const std::vector<Case> cases = {
      {"private address wins", "not a url", "eu-de", "us-south", "not a url"},
      {"target region over session", "", "eu-de", "us-south", euDe},
      {"unknown target ignores a known session", "", "mars-1", "us-south", ""},
      {"session region", "", "", "eu-de", euDe},
      {"session staging", "", "", "staging", staging},
      {"session unknown", "", "", "moon", ""},
      {"no region at all", "", "", "", ""},
      {"target us-south", "", "us-south", "eu-de", usSouth},
  };
  for (const Case& c : cases) {
    // The cases share one environment and one settings store, so each undoes what the one before
    // left. The first case also has to go because the fixture sets this variable to the local
    // service, which would win over every region.
    if (c.privateAddr.empty()) {
      env_.Unset("VY_PRIVATE_ADDR");
    } else {
      env_.Set("VY_PRIVATE_ADDR", c.privateAddr);
    }
    auto& config = context_->PluginConfig();
    if (c.target.empty()) {
      // Erasing has to succeed for an absent setting too: "session staging" follows a case that
      // has already erased it.
      ASSERT_TRUE(config.Erase("TARGET_REGION"));
    } else {
      ASSERT_TRUE(config.Set("TARGET_REGION", c.target));
    }
    // Only the second field is filled, which shows that the resolution works from that one.
    context_->region = {"", c.session};
    auto endpoint = Endpoint();
    if (c.endpoint.empty()) {
      ASSERT_FALSE(endpoint) << c.name;
      EXPECT_EQ(endpoint.error().message, unavailable) << c.name;
    } else {
      ASSERT_TRUE(endpoint) << c.name;
      EXPECT_EQ(*endpoint, c.endpoint) << c.name;
    }
  }
}

// The array holds a valid region name on purpose. If its element were used, the endpoint would be
// the one for eu-de; if it counted as an unknown region, the result would be the error. Reading it
// as empty leads to the session's jp-tok.
TEST_F(RunStepsTest, TargetRegionThatIsNotTextReadsAsEmpty) {
  env_.Unset("VY_PRIVATE_ADDR");
  ASSERT_TRUE(context_->PluginConfig().Set("TARGET_REGION", plugin::Value::array({"eu-de"})));
  context_->region = {"", "jp-tok"};
  auto endpoint = Endpoint();
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(*endpoint, "https://jp-tok." VEYRA_ENDPOINT_DOMAIN);
}

// The client sends the refreshed value verbatim and the instance on every request, to the
// endpoint given, over a new connection each time (keep-alive off).
TEST_F(RunStepsTest, NewVYApiConfiguresTheClientFromTheRefresh) {
  context_->refresh = [] { return veyra::Result<std::string>("Bearer fresh"); };
  server_.SetDefault(cmdtest::JSONReply(200, R"({"resources":[]})"));
  // The client is given the relay's port and the relay the service's, so the relay can count the
  // connections the client opens while the service records the requests.
  testsupport::WatchedRelay relay(server_.Port());
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(relay.port());
  auto api = cmd::NewVYApi(*context_, endpoint, "inst");
  ASSERT_TRUE(api) << api.error().message;
  // Checked before any request is made: the refresh belongs to building the client.
  EXPECT_EQ(context_->refreshCalls, 1);
  // Two requests are needed to tell the cases apart, since a kept-alive connection would serve
  // both and the relay would count one.
  for (int i = 0; i < 2; ++i) {
    auto keys = (*api)->GetKeys(vy::Context::Background(), 0, 0);
    ASSERT_TRUE(keys) << keys.error().message;
  }
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/api/v2/keys");
    EXPECT_EQ(request.Header("Authorization"), "Bearer fresh");
    EXPECT_EQ(request.Header("ondrela-instance"), "inst");
  }
  EXPECT_EQ(relay.connections().size(), 2u);
}

// Message and kind must both survive, so that callers can still tell a timeout from other
// failures. The host is under the reserved "invalid" domain and cannot resolve, so a client that
// went on regardless would fail with another error.
TEST_F(RunStepsTest, FailedRefreshIsReturnedUnchanged) {
  context_->refresh = [] {
    return veyra::Result<std::string>(veyra::Fail("token expired", veyra::ErrorKind::Timeout));
  };
  auto api = cmd::NewVYApi(*context_, "https://example.invalid", "inst");
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().message, "token expired");
  EXPECT_EQ(api.error().kind, veyra::ErrorKind::Timeout);
}

// Only a clear true word turns verification off; a clear false word keeps it on as silently as
// leaving it unset, and any other value keeps it on and says so on standard error, so that
// "none", "disabled" or a typo never switches it off unnoticed.
TEST_F(RunStepsTest, SkipVerifyOnlyForAClearTrueWord) {
  const std::string kept =
      "VY_SKIP_VERIFY is set to a value other than 1, t, true, y, yes or on: TLS certificate "
      "verification stays on\n";
  struct Case {
    const char* value;  // nullptr: unset
    bool skip;
    bool warned;
  };
  std::vector<Case> cases = {{nullptr, false, false}, {"", false, false}};
  for (const char* on : {"1", "t", "T", "true", "TRUE", "tRuE", "y", "Y", "yes", "YES", "on", "ON"})
    cases.push_back({on, true, false});
  // The false words, in any letter case: as if unset.
  for (const char* off :
       {"0", "f", "F", "false", "FALSE", "fAlSe", "n", "N", "no", "NO", "off", "Off", "OFF"})
    cases.push_back({off, false, false});
  // Neither: kept on, and said so.
  for (const char* other :
       {"none", "disabled", "ture", " 1", "yes ", "2", "00", "falsey", " no", "nope", "of", "no\n"})
    cases.push_back({other, false, true});
  // A server no CA vouches for: reached only when verification is off.
  testsupport::HttpsServer selfSigned(testsupport::HttpsServer::Certificate::SelfSigned);
  ASSERT_TRUE(selfSigned.Start());
  selfSigned.SetDefault(cmdtest::JSONReply(200, R"({"resources":[]})"));
  std::ostringstream err;
  terminal::SetErrOutput(&err);
  for (const Case& c : cases) {
    const std::string name = c.value ? c.value : "(unset)";
    if (c.value) {
      env_.Set("VY_SKIP_VERIFY", c.value);
    } else {
      env_.Unset("VY_SKIP_VERIFY");
    }
    err.str("");
    auto api = cmd::NewVYApi(*context_, selfSigned.BaseURL(), "inst");
    ASSERT_TRUE(api);
    auto keys = (*api)->GetKeys(vy::Context::Background(), 0, 0);
    EXPECT_EQ(keys.has_value(), c.skip) << name;
    EXPECT_EQ(err.str(), c.warned ? kept : "") << name;
  }
  terminal::SetErrOutput(nullptr);
  selfSigned.Stop();
}

TEST_F(RunStepsTest, SkipVerifyReachesAServerNoCATrusts) {
  testsupport::HttpsServer selfSigned(testsupport::HttpsServer::Certificate::SelfSigned);
  ASSERT_TRUE(selfSigned.Start());
  testsupport::Reply reply;
  reply.body = R"({"metadata":{"collectionType":"x","collectionTotal":0}})";
  selfSigned.SetDefault(reply);
  // The refusal comes first and the success second against the same running server, so the refusal
  // cannot be blamed on a server that was down.
  for (bool skip : {false, true}) {
    env_.Set("VY_SKIP_VERIFY", skip ? "1" : "");
    auto api = cmd::NewVYApi(*context_, selfSigned.BaseURL(), kInstanceID);
    ASSERT_TRUE(api);
    auto keys = (*api)->GetKeys(vy::Context::Background(), 0, 0);
    EXPECT_EQ(keys.has_value(), skip) << (keys ? "" : keys.error().message);
  }
  selfSigned.Stop();
}

// Each failure step frames a plain text the same way: FAILED, an empty line, the text, then
// the step's empty lines; a refused instance ID also carries the hint.
TEST_F(RunStepsTest, FailureStepsFrameThePlainText) {
  const veyra::Error plain{"went wrong"};
  const veyra::Error aad{"too much AAD", cmd::ErrorKind::AAD};
  const veyra::Error instance{"no instance", cmd::ErrorKind::Instance};
  struct Case {
    const char* name;
    // Held as a function so that it runs inside the loop, after the output has been redirected and
    // emptied.
    std::function<int()> step;
    int status;
    std::string out;
  };
  // EnvelopeFailure takes no status and returns 1. An AAD error gets two more line feeds from it
  // than a plain one: four after the text instead of two. An instance error starts with an empty
  // line of its own, and the hint follows its text.
  const std::vector<Case> cases = {
      {"ErrExit", [&] { return cmd::ErrExit(3, plain); }, 3, "FAILED\n\nwent wrong\n\n"},
      {"ErrExit instance", [&] { return cmd::ErrExit(1, instance); }, 1,
       "\nFAILED\n\nno instance\n\n" + kHint + "\n\n"},
      {"EnvelopeFailure", [&] { return cmd::EnvelopeFailure(plain); }, 1,
       "FAILED\n\nwent wrong\n\n"},
      {"EnvelopeFailure AAD", [&] { return cmd::EnvelopeFailure(aad); }, 1,
       "FAILED\n\ntoo much AAD\n\n\n\n"},
      {"PreRunFailure", [&] { return cmd::PreRunFailure(2, plain); }, 2,
       "FAILED\n\nwent wrong\n\n\n"},
      {"PreRunFailure instance", [&] { return cmd::PreRunFailure(1, instance); }, 1,
       "\nFAILED\n\nno instance\n\n" + kHint + "\n"},
  };
  std::ostringstream out;
  terminal::SetOutput(&out);
  for (const Case& c : cases) {
    out.str("");
    EXPECT_EQ(c.step(), c.status) << c.name;
    EXPECT_EQ(out.str(), c.out) << c.name;
  }
}

}  // namespace
