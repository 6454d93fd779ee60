// The client's retries, through a scripted transport: every operation against every kind of
// failed first attempt (the attempts made follow from what sending the request twice would
// do), the retry lines of the dump levels, and a cancellation that ends a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "framework/common/system/seams.h"
#include "tests/veyra-client/service_fixture.h"
#include "veyra-client/client.h"

namespace {

using namespace std::chrono_literals;
using vytest::OneKey;

// How the first attempt fails.
enum class Fails { k503, k429, k500, k502, k504, kLostConnection, kNeverSent };

// The label for the failure messages of the tests. The empty string is reached only by a value
// outside the enumeration, so a new way to fail needs a case here and another in the switch of
// Scripted.
const char* Name(Fails f) {
  switch (f) {
    case Fails::k503:
      return "503";
    case Fails::k429:
      return "429";
    case Fails::k500:
      return "500";
    case Fails::k502:
      return "502";
    case Fails::k504:
      return "504";
    case Fails::kLostConnection:
      return "connection lost after sending";
    case Fails::kNeverSent:
      return "never sent";
  }
  return "";
}

// A transport whose first `failures` requests fail as told, the others answering `success`.
struct Scripted {
  Fails how = Fails::k503;
  int failures = 1;
  testsupport::Reply success;
  // Carried only by the two failures without a response; the five status failures give their
  // message in the body instead.
  std::string failureText = "Post \"u\": Recv failure: Connection reset by peer";
  // Counts every request, the answered ones too, so a test can compare it with the number of
  // attempts it expects.
  int calls = 0;

  // The function installed here holds the address of this object and counts in it, so the object
  // must outlive, unmoved, the transport and any client built on it. What is not replaced stays as
  // the default transport has it.
  vy::Transport Make() {
    vy::Transport transport = vy::DefaultTransport();
    transport.RoundTrip = [this](const http::Request& request,
                                 const http::Options&) -> veyra::Result<http::Response> {
      // The count before this request is compared, then raised. With failures = 1 the first
      // request sees 0 and fails; the second sees 1 and gets the success, leaving calls at 2.
      if (calls++ >= failures) {
        return http::Response{success.status, {}, success.body, request.url, ""};
      }
      // All five status failures share one body, so only the status can make the client treat them
      // differently. Its errorMsg, "no", is the message a test sees once the attempts run out.
      auto status = [&](long code) {
        return http::Response{code, {}, R"({"resources":[{"errorMsg":"no"}]})", request.url, ""};
      };
      switch (how) {
        case Fails::k503:
          return status(503);
        case Fails::k429:
          return status(429);
        case Fails::k500:
          return status(500);
        case Fails::k502:
          return status(502);
        case Fails::k504:
          return status(504);
        case Fails::kLostConnection:
        case Fails::kNeverSent: {
          // Both failures have the same text and kind. Only the delivery detail tells them apart,
          // so it alone can account for a create being repeated after one and not after the other.
          veyra::Error error{failureText, veyra::ErrorKind::Transport};
          error.detail =
              how == Fails::kNeverSent ? http::Delivery::kNotSent : http::Delivery::kMaybeSent;
          return std::unexpected(error);
        }
      }
      return std::unexpected(veyra::Error{"unreachable"});
    };
    return transport;
  }
};

class ClientRetries : public ::testing::Test {
 protected:
  ClientRetries() {
    sys::SetSleep([this](std::chrono::nanoseconds wait, const std::atomic<bool>* stop) {
      waits.push_back(wait);
      return onWait ? onWait(stop) : true;
    });
  }
  // The installed function uses members of this fixture, so it is taken out here, before they are
  // destroyed and before another test could call it.
  ~ClientRetries() override { sys::SetSleep(nullptr); }

  // The script is taken by reference because the transport goes on counting in it; the caller
  // keeps it alive as long as the client. The attempts include the first one: 3 allows two
  // retries.
  vy::API Client(Scripted& script, int attempts, int verbose = 1) {
    vy::ClientConfig config;
    config.BaseURL = "https://kms.example";
    config.Authorization = vytest::kBearer;
    config.InstanceID = vytest::kInstance;
    config.Verbose = verbose;
    config.MaxAttempts = attempts;
    auto api = vy::NewWithLogger(config, script.Make(), logger);
    EXPECT_TRUE(api) << api.error().message;
    return std::move(*api);
  }

  std::vector<std::chrono::nanoseconds> waits;
  std::function<bool(const std::atomic<bool>*)> onWait;
  // Shared by all the clients of one test, so lines add up across them until the test clears them.
  std::shared_ptr<vytest::CapturingLogger> logger = std::make_shared<vytest::CapturingLogger>();
};

TEST_F(ClientRetries, EveryOperationAgainstEveryFailure) {
  const std::string policy =
      R"({"resources":[{"type":"application/vnd.zor.kms.policy+json","rotation":{"interval_month":3}}]})";
  struct Operation {
    std::string name;
    // Set by hand for each operation, and not to be read off the kind of call: setting a policy
    // may be repeated, while getting an import token may not.
    bool idempotent;
    testsupport::Reply success;
    std::function<bool(vy::API&)> call;  // true on success
  };
  const auto& bg = vy::Context::Background();
  const std::vector<Operation> operations = {
      {"list", true, vytest::Answer(200, R"({"resources":[]})"),
       [&](vy::API& api) { return api.GetKeys(bg, 0, 0).has_value(); }},
      {"get", true, vytest::Answer(200, OneKey("k1")),
       [&](vy::API& api) { return api.GetKey(bg, "k1").has_value(); }},
      {"wrap", true, vytest::Answer(200, R"({"ciphertext":"Yw=="})"),
       [&](vy::API& api) { return api.Wrap(bg, "k1", "cA==", nullptr).has_value(); }},
      {"wrap without plaintext", true,
       vytest::Answer(200, R"({"plaintext":"cA==","ciphertext":"Yw=="})"),
       [&](vy::API& api) { return api.WrapCreateDEK(bg, "k1", nullptr).has_value(); }},
      {"unwrap", true, vytest::Answer(200, R"({"plaintext":"cA=="})"),
       [&](vy::API& api) { return api.Unwrap(bg, "k1", "Yw==", nullptr).has_value(); }},
      {"policy get", true, vytest::Answer(200, policy),
       [&](vy::API& api) { return api.GetPolicy(bg, "k1").has_value(); }},
      {"policy set", true, vytest::Answer(200, policy),
       [&](vy::API& api) { return api.SetPolicy(bg, "k1", vy::ReturnMinimal, 3).has_value(); }},
      {"create", false, vytest::Answer(201, OneKey("k1")),
       [&](vy::API& api) { return api.CreateRootKey(bg, "k", std::nullopt).has_value(); }},
      {"create standard", false, vytest::Answer(201, OneKey("k1")),
       [&](vy::API& api) { return api.CreateStandardKey(bg, "k", std::nullopt).has_value(); }},
      {"create imported", false, vytest::Answer(201, OneKey("k1")),
       [&](vy::API& api) {
         return api.CreateImportedRootKey(bg, "k", std::nullopt, "cA==", "bg==", "aXY=")
             .has_value();
       }},
      {"rotate", false, vytest::Answer(204, ""),
       [&](vy::API& api) { return api.Rotate(bg, "k1", "").has_value(); }},
      {"delete", false, vytest::Answer(200, OneKey("k1")),
       [&](vy::API& api) { return api.DeleteKey(bg, "k1", vy::ReturnMinimal).has_value(); }},
      {"import-token create", false, vytest::Answer(200, "{}"),
       [&](vy::API& api) { return api.CreateImportToken(bg, "", 600, 1).has_value(); }},
      {"import-token get", false, vytest::Answer(200, R"({"payload":"cA==","nonce":"bg=="})"),
       [&](vy::API& api) { return api.GetImportTokenTransportKey(bg, "").has_value(); }},
  };
  for (const Operation& op : operations) {
    for (Fails how : {Fails::k503, Fails::k429, Fails::k500, Fails::k502, Fails::k504,
                      Fails::kLostConnection, Fails::kNeverSent}) {
      // In these three cases the request was turned away or did not leave, so repeating it cannot
      // act twice, whatever the operation.
      const bool declinedOrUnsent =
          how == Fails::k503 || how == Fails::k429 || how == Fails::kNeverSent;
      // For example, create after 503 is tried again and makes 2 calls; create after 500 fails
      // with 1; get after 500 may be repeated and makes 2.
      const bool again = declinedOrUnsent || op.idempotent;
      Scripted script{how, 1, op.success};
      // Three attempts are allowed but one failure is scripted, so exactly two calls also show
      // that the client stops at the first success.
      vy::API api = Client(script, 3);
      EXPECT_EQ(op.call(api), again) << op.name << " after " << Name(how);
      EXPECT_EQ(script.calls, again ? 2 : 1) << op.name << " after " << Name(how);

      // One attempt, unset as it were, never tries again.
      Scripted once{how, 1, op.success};
      vy::API single = Client(once, 1);
      EXPECT_FALSE(op.call(single)) << op.name << " after " << Name(how);
      EXPECT_EQ(once.calls, 1) << op.name << " after " << Name(how);
    }
  }
  // Checked once for the whole table, since every client above wrote to the same logger.
  EXPECT_TRUE(logger->lines.empty()) << "dump level 1 tells no retry";
}

// The API-key exchange may spend what it is sent for: like the operations that act, it is made
// again only when the token service said it did not act or never got the request; after any
// failure that may have reached it (500 among them) the command fails with no service request.
TEST_F(ClientRetries, TheAPIKeyExchangeIsRepeatedOnlyWhenItCannotHaveBeenActedOn) {
  const testsupport::Reply token =
      vytest::Answer(200, R"({"access_token":"at","token_type":"Bearer","expires_in":3600})");
  for (Fails how : {Fails::k503, Fails::k429, Fails::kNeverSent, Fails::k500, Fails::k502,
                    Fails::k504, Fails::kLostConnection}) {
    // The same rule as for an operation that is not idempotent: a failure that leaves the outcome
    // open ends the command.
    const bool again = how == Fails::k503 || how == Fails::k429 || how == Fails::kNeverSent;
    Scripted script{how, 1, token};
    std::vector<std::string> urls;
    vy::Transport scripted = script.Make();
    vy::Transport transport = vy::DefaultTransport();
    // Only token requests reach the script and can fail. Service requests are answered here with
    // an empty list, so a failed GetKeys can come only from the exchange. The URLs are kept in
    // order, both kinds together.
    transport.RoundTrip = [&](const http::Request& request, const http::Options& options) {
      urls.push_back(request.url);
      if (request.url.find("/identity/token") == std::string::npos) {
        return veyra::Result<http::Response>(
            http::Response{200, {}, R"({"resources":[]})", request.url, ""});
      }
      return scripted.RoundTrip(request, options);
    };
    vy::ClientConfig config;
    config.BaseURL = "https://kms.example";
    config.APIKey = "the-api-key";
    config.TokenURL = "https://iam.example/identity/token";
    config.InstanceID = vytest::kInstance;
    config.MaxAttempts = 3;
    auto api = vy::NewWithLogger(config, transport, logger);
    ASSERT_TRUE(api) << api.error().message;
    EXPECT_EQ(api->GetKeys(vy::Context::Background(), 0, 0).has_value(), again) << Name(how);
    // After 503 the token URL is expected twice and then the list request; after 500 the token URL
    // once and nothing more. The limit of 0 given to GetKeys goes out as 2000.
    std::vector<std::string> want(again ? 2 : 1, config.TokenURL);
    if (again) want.push_back("https://kms.example/api/v2/keys?limit=2000&offset=0");
    EXPECT_EQ(urls, want) << Name(how);
  }
}

TEST_F(ClientRetries, TheFailureOfTheLastAttemptIsWhatOneAttemptGives) {
  for (int attempts : {1, 2, 10}) {
    // A hundred failures are more than the largest number of attempts, so no attempt succeeds and
    // the last failure is the one returned.
    Scripted script{Fails::k503, 100, vytest::Answer(200, "{}")};
    vy::API api = Client(script, attempts);
    auto keys = api.GetKeys(vy::Context::Background(), 0, 0);
    ASSERT_FALSE(keys.has_value());
    // The message is the service's own, with nothing added about the number of attempts.
    EXPECT_EQ(keys.error().message, "no");
    EXPECT_EQ(script.calls, attempts);
  }
  Scripted lost{Fails::kLostConnection, 100, vytest::Answer(200, "{}")};
  vy::API api = Client(lost, 3);
  auto keys = api.GetKeys(vy::Context::Background(), 0, 0);
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error().message, lost.failureText);
  // The delivery detail survives the retries as well, so a caller can still tell that the request
  // may have arrived.
  EXPECT_EQ(http::DeliveryOf(keys.error()), http::Delivery::kMaybeSent);
}

TEST_F(ClientRetries, DumpLevelsFromTwoOnTellEachRetryRedactedAsTheyRedact) {
  struct Case {
    int verbose;
    bool told;
    bool redacted;
  };
  for (Case c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, true},
                 Case{3, true, true}, Case{4, true, false}}) {
    // The logger is shared by the cases; without this the lines of level 2 would still be there at
    // level 3 and break the count of one.
    logger->lines.clear();
    // A failure text that holds the Authorization value.
    Scripted script{Fails::kNeverSent, 1, vytest::Answer(200, R"({"resources":[]})")};
    script.failureText = std::string("Get \"u\": refused for ") + vytest::kBearer;
    vy::API api = Client(script, 2, c.verbose);
    ASSERT_TRUE(api.GetKeys(vy::Context::Background(), 0, 0)) << c.verbose;
    if (!c.told) {
      EXPECT_TRUE(logger->lines.empty()) << c.verbose;
      continue;
    }
    ASSERT_EQ(logger->lines.size(), 1u) << c.verbose;
    const std::string& line = logger->lines[0];
    // The expected start stops just before the Authorization value, the part that differs between
    // the levels.
    EXPECT_TRUE(
        line.starts_with("retry: GET https://kms.example/api/v2/keys?limit=2000&offset=0: "
                         "attempt 1 of 2 failed (Get \"u\": refused for "))
        << line;
    // The two checks go together: at levels 2 and 3 the value is gone and the marker is present,
    // at level 4 the reverse.
    EXPECT_EQ(line.find(vytest::kBearer) == std::string::npos, c.redacted) << line;
    EXPECT_EQ(line.find("***Value redacted***") != std::string::npos, c.redacted) << line;
  }
}

TEST_F(ClientRetries, ACancellationEndsTheWait) {
  vy::Context ctx;
  onWait = [&ctx](const std::atomic<bool>* stop) {
    // The wait watches the context's flag.
    EXPECT_EQ(stop, &ctx.CancelFlag());
    // Cancels in the middle of the wait, and the false below reports the wait as cut short.
    ctx.Cancel();
    return false;
  };
  Scripted script{Fails::k503, 1, vytest::Answer(200, R"({"resources":[]})")};
  // Five attempts are allowed and the second would succeed, so a single call shows that the
  // cancellation stopped the client, not a used-up allowance.
  vy::API api = Client(script, 5);
  auto keys = api.GetKeys(ctx, 0, 0);
  ASSERT_FALSE(keys.has_value());
  // The cancellation is reported, not the 503 that led to the wait.
  EXPECT_EQ(keys.error().kind, veyra::ErrorKind::Canceled);
  EXPECT_EQ(script.calls, 1);
}

TEST(ClientConstructionRetries, MaxAttemptsFromOneToTen) {
  // Both ends of the accepted range and the value just outside each. Only construction is tested,
  // so the configuration needs no credentials and no request is made.
  for (int attempts : {0, 1, 10, 11}) {
    vy::ClientConfig config;
    config.BaseURL = "https://kms.example";
    config.MaxAttempts = attempts;
    auto api = vy::New(config, std::nullopt);
    EXPECT_EQ(api.has_value(), attempts >= 1 && attempts <= 10) << attempts;
    if (!api) {
      EXPECT_EQ(api.error().message, "max attempts value is out of range");
    }
  }
}

}  // namespace
