/*
 * Checks what the client sends and how it turns replies and failures into results. Tests of URLs
 * and options use an in-memory transport that captures each request, while the pipeline tests talk
 * to a local HTTPS server whose queue or handler scripts the replies and whose record shows what
 * arrived. The API-key tests also replace the clock, so a token ages without any waiting. The last
 * tests cover certificate checks and a reply cut short on a raw connection.
 */
#include "veyra-client/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/common/gojson/gojson.h"
#include "tests/framework/common/http/raw_server.h"
#include "tests/veyra-client/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Reply;
using vytest::Answer;
using vytest::OneKey;

// A reply GetKey can read, for tests that look only at the request. Its ID need not match the one
// asked for: the URL cases below ask for other IDs and still succeed.
std::string OneKeyBody() { return OneKey("abc"); }

// A transport that records what the client hands it and answers every request with `reply`.
struct FakeTransport {
  // The default body is an empty list, which is enough for GetKeys; tests that call GetKey pass a
  // key.
  explicit FakeTransport(std::string reply = R"({"resources":[]})") : body(std::move(reply)) {}
  // The lambda keeps a pointer to this object, so the fake must outlive each client made from it
  // and stay where it is. Starting from DefaultTransport() leaves the transport's other settings
  // as they normally are.
  vy::Transport Make() {
    vy::Transport transport = vy::DefaultTransport();
    transport.RoundTrip = [this](const http::Request& request, const http::Options& options) {
      requests.push_back(request);
      // The parameter hides the member of the same name, hence the explicit this.
      this->options.push_back(options);
      // The body is read at each call, so a test can change it between two requests of one client.
      return veyra::Result<http::Response>(http::Response{200, {}, body, request.url, ""});
    };
    return transport;
  }
  std::string body;
  std::vector<http::Request> requests;
  std::vector<http::Options> options;
};

TEST(ClientConstruction, ValidatesVerboseAndDefaultsTimeoutAndHeaders) {
  struct Case {
    int verbose;
    bool ok;
  };
  // Both edges of the accepted range 0 to 4, each with its nearest refused neighbour.
  for (Case c : {Case{-1, false}, Case{0, true}, Case{4, true}, Case{5, false}}) {
    vy::ClientConfig config;
    config.BaseURL = "https://kms.example";
    config.Verbose = c.verbose;
    auto api = vy::New(config, std::nullopt);
    EXPECT_EQ(api.has_value(), c.ok) << "verbose " << c.verbose;
    if (!c.ok) {
      EXPECT_EQ(api.error().message, "verbose value is out of range");
    }
  }

  // What every exchange of a client made from the configuration goes out with.
  struct Limit {
    double timeout;
    std::chrono::milliseconds limit;  // zero: none
  };
  // Zero means the default of 30 seconds, a fraction is kept to the millisecond (2.5 becomes
  // 2500), and a negative value turns the limit off.
  for (Limit c : {Limit{0, 30s}, Limit{2.5, 2500ms}, Limit{-1, 0ms}}) {
    vy::ClientConfig config;
    config.BaseURL = "https://kms.example";
    config.InstanceID = "inst";
    config.Authorization = "Bearer t";
    config.Timeout = c.timeout;
    // A new fake for each case, so index 0 is always that case's own exchange.
    FakeTransport fake;
    auto api = vy::New(config, fake.Make());
    ASSERT_TRUE(api);
    ASSERT_TRUE(api->GetKeys(vy::Context::Background(), 0, 0));
    ASSERT_EQ(fake.requests.size(), 1u);
    const http::Request& sent = fake.requests[0];
    // The call passed a limit of 0, which goes out as 2000; the offset is sent even when it is 0.
    EXPECT_EQ(sent.url, "https://kms.example/api/v2/keys?limit=2000&offset=0");
    // The whole set is compared, so an additional default header would fail here too.
    EXPECT_EQ(sent.headers, (http::Headers{{"Authorization", "Bearer t"},
                                           {"accept", "application/vnd.zor.collection+json"},
                                           {"ondrela-instance", "inst"}}));
    // The settings after the timeout must come out the same for all three limits.
    const http::Options& options = fake.options[0];
    EXPECT_EQ(options.timeout, c.limit) << c.timeout;
    EXPECT_FALSE(options.keep_alive);
    EXPECT_TRUE(options.verify_tls);
    EXPECT_FALSE(options.use_env_proxy);
    EXPECT_TRUE(options.plain_http_only_local);
    EXPECT_EQ(options.max_redirects, 10);
  }
}

TEST(ClientConstruction, BaseURLIsKeptAsGivenAndParseFailuresPassThrough) {
  vy::ClientConfig config;
  config.BaseURL = "https://kms.example/";
  config.Authorization = "Bearer t";
  FakeTransport fake(OneKeyBody());
  auto api = vy::New(config, fake.Make());
  ASSERT_TRUE(api);
  ASSERT_TRUE(api->GetKey(vy::Context::Background(), "abc"));
  ASSERT_EQ(fake.requests.size(), 1u);
  // The base is joined to "/api/v2/" without tidying, so its trailing slash yields a double one.
  EXPECT_EQ(fake.requests[0].url, "https://kms.example//api/v2/keys/abc");

  // A bad base URL fails when the client is made, before any request. The message quotes the URL
  // with "/api/v2/" already appended, so that joined text is what gets parsed.
  config.BaseURL = "://kms.example";
  api = vy::New(config, std::nullopt);
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().message, R"(parse "://kms.example/api/v2/": missing protocol scheme)");

  config.BaseURL = "https://kms.example:port";
  api = vy::New(config, std::nullopt);
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().message,
            R"(parse "https://kms.example:port/api/v2/": invalid port ":port" after host)");
}

TEST(ClientURLs, IDStaysOneSegment) {
  vy::ClientConfig config;
  config.BaseURL = "https://kms.example";
  config.Authorization = "Bearer t";
  FakeTransport fake(OneKeyBody());
  auto api = vy::New(config, fake.Make());
  ASSERT_TRUE(api);
  struct Case {
    const char* id;
    const char* url;
  };
  // Reserved characters must not end the segment: "/" becomes %2F, "?" %3F and "#" %23, while a
  // space becomes %20 and not "+". The dots of ".." are encoded so that it cannot act as a step to
  // the parent path. An empty ID leaves the collection's URL without a trailing slash.
  for (Case c : {
           Case{"abc", "https://kms.example/api/v2/keys/abc"},
           Case{"a/b?c#d", "https://kms.example/api/v2/keys/a%2Fb%3Fc%23d"},
           Case{"50% off", "https://kms.example/api/v2/keys/50%25%20off"},
           Case{"..", "https://kms.example/api/v2/keys/%2E%2E"},
           Case{"", "https://kms.example/api/v2/keys"},
       }) {
    // Keeps index 0 pointing at the current case, as one fake serves them all.
    fake.requests.clear();
    ASSERT_TRUE(api->GetKey(vy::Context::Background(), c.id)) << c.id;
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].url, c.url) << c.id;
  }
  fake.requests.clear();
  // GetPolicy needs a policy resource in place of a key. Here the ID stands in the middle of the
  // path, where a bare "/" would shift the segments after it.
  fake.body = R"({"resources":[{"type":"application/vnd.zor.kms.policy+json"}]})";
  ASSERT_TRUE(api->GetPolicy(vy::Context::Background(), "a/b"));
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].url, "https://kms.example/api/v2/keys/a%2Fb/policies");
}

// Headers given for one request replace the defaults of the same name; the defaults stay.
TEST(ClientHeaders, MergeReplacesListsOfTheSameName) {
  vy::Header defaults = {{"accept", {"application/vnd.zor.collection+json"}},
                         {"ondrela-instance", {"inst"}}};
  // The merge changes its second argument in place, so it works on a clone; the last check shows
  // that the lists of the original were not shared.
  vy::Header request = vy::cloneHeader(defaults);
  // "accept" exists and has its list replaced, not extended; "Prefer" is new and is added;
  // "ondrela-instance" is not named and stays.
  vy::mergeHeaders({{"accept", {"text/plain"}}, {"Prefer", {"return=minimal"}}}, request);
  EXPECT_EQ(request, (vy::Header{{"Prefer", {"return=minimal"}},
                                 {"accept", {"text/plain"}},
                                 {"ondrela-instance", {"inst"}}}));
  EXPECT_EQ(defaults.at("accept"), std::vector<std::string>{"application/vnd.zor.collection+json"});
}

using ClientPipeline = vytest::ServiceTest;

TEST_F(ClientPipeline, SendsDefaultHeadersAndTheIDAsOneSegment) {
  server.Enqueue(Answer(200, OneKey("a/b?c")));
  vy::API api = Client();
  auto key = api.GetKey(ctx, "a/b?c");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->ID, "a/b?c");

  auto seen = server.LastRequest();
  EXPECT_EQ(seen.method, "GET");
  // The server records the target undecoded. Had the "?" gone out bare, the path would end at
  // "a/b" and "c" would turn up in the query, which is why the next check wants that empty.
  EXPECT_EQ(seen.path, "/api/v2/keys/a%2Fb%3Fc");
  EXPECT_EQ(seen.query, "");
  EXPECT_EQ(seen.body, "");
  // Sent under exactly these lower-case names.
  using ::testing::Contains;
  using ::testing::Pair;
  // Checked on the recorded pairs because Header() ignores case and would accept any spelling.
  EXPECT_THAT(seen.headers, Contains(Pair("ondrela-instance", vytest::kInstance)));
  EXPECT_THAT(seen.headers, Contains(Pair("accept", "application/vnd.zor.collection+json")));
  EXPECT_EQ(seen.Header("Authorization"), vytest::kBearer);
  EXPECT_FALSE(seen.HasHeader("Content-Type"));
}

// A body goes as JSON without a Content-Type; a request's own headers go beside the defaults,
// and the next request carries the defaults alone.
TEST_F(ClientPipeline, JSONBodyGoesWithoutContentTypeAndOwnHeadersStayWithTheirRequest) {
  server.Enqueue(Answer(200, R"({"resources":[{"type":"application/vnd.zor.kms.policy+json"}]})"));
  vy::API api = Client();
  ASSERT_TRUE(api.SetPolicy(ctx, "k1", vy::ReturnMinimal, 3));
  auto seen = server.LastRequest();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.path, "/api/v2/keys/k1/policies");
  EXPECT_FALSE(seen.HasHeader("Content-Type"));
  EXPECT_EQ(seen.Header("Prefer"), "return=minimal");
  EXPECT_EQ(seen.Header("accept"), "application/vnd.zor.collection+json");

  // Queued only after the first call has taken its reply. The same client is used again, so a
  // "Prefer" that had leaked into its defaults would show up here.
  server.Enqueue(Answer(200, OneKey("k1")));
  ASSERT_TRUE(api.GetKey(ctx, "k1"));
  EXPECT_FALSE(server.LastRequest().HasHeader("Prefer"));
  EXPECT_EQ(server.LastRequest().Header("accept"), "application/vnd.zor.collection+json");
}

TEST_F(ClientPipeline, AuthorizationSources) {
  vy::ClientConfig config = Config();
  config.Authorization = "raw-token-without-scheme";
  vy::API api = Client(config);

  // Nothing is queued, so both calls get the server's default reply. The configured value must
  // arrive as it is, with no scheme put in front.
  ASSERT_TRUE(api.GetKeys(ctx, 1, 0));
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "raw-token-without-scheme");

  // A value in the context wins over the configured one, for requests made with that context.
  vy::Context with_override;
  with_override.SetValue(vy::ContextKey::Authorization, "Override xyz");
  ASSERT_TRUE(api.GetKeys(with_override, 1, 0));
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "Override xyz");
  EXPECT_EQ(server.Requests().size(), 2u);
  // A token from the API-key exchange, cached until shortly before it ends, when nothing else
  // applies: APIKeyExchange below.
}

class APIKeyExchange : public vytest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The clock reads the member at each call, so a test moves time by changing now.
    sys::SetClock([this] { return now; });
    // One handler plays both the token endpoint and the service. It takes precedence over the
    // queue, so Enqueue() has no effect in these tests.
    server.SetHandler([this](const testsupport::RecordedRequest& r) {
      if (r.path == "/identity/token") {
        // Counted before the token is written, so the first one is "at-1" and each token names the
        // exchange it came from. The counter is atomic because this runs on a server thread while
        // the test reads it.
        ++exchanges;
        return Answer(200, R"({"access_token":"at-)" + std::to_string(exchanges.load()) +
                               R"(","refresh_token":"rt","token_type":"Bearer","expires_in":)" +
                               std::to_string(expires_in) + "}");
      }
      return Answer(200, R"({"resources":[]})");
    });
  }
  void TearDown() override {
    // The clock function refers to this fixture, so it has to be gone before the fixture is.
    sys::SetClock(nullptr);
    ServiceTest::TearDown();
  }

  vy::API KeyClient() {
    vy::ClientConfig config = Config();
    // With a configured authorization the API key would not come into play.
    config.Authorization.clear();
    // The "&" and the space show whether the key is form-encoded.
    config.APIKey = "key&1 2";
    // Token and service requests reach the same server, so a single record shows their order.
    config.TokenURL = server.BaseURL() + "/identity/token";
    return Client(config);
  }

  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 1000000h;
  std::atomic<int> exchanges{0};
  int expires_in = 3600;
};

TEST_F(APIKeyExchange, ExchangesOnceAndReusesTheTokenUntilSixtySecondsBeforeItsEnd) {
  vy::API api = KeyClient();
  ASSERT_TRUE(api.GetKeys(ctx, 1, 0));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& token = requests[0];
  EXPECT_EQ(token.method, "POST");
  // In a form body "&" becomes %26 and a space "+", unlike the %20 used in paths.
  EXPECT_EQ(token.body,
            "apikey=key%261+2&grant_type=urn%3Azor%3Aparams%3Aoauth%3Agrant-type%3Aapikey");
  EXPECT_EQ(token.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(token.Header("Accept"), "application/json");
  // The exchange must not carry the headers meant for the service.
  EXPECT_FALSE(token.HasHeader("Authorization"));
  EXPECT_FALSE(token.HasHeader("ondrela-instance"));
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer at-1");

  // The token counts as usable for 3600 - 60 = 3540 seconds. At 3539 it is still reused; the step
  // of 2 below lands on 3541 and forces a new exchange.
  now += 3539s;
  ASSERT_TRUE(api.GetKeys(ctx, 1, 0));
  EXPECT_EQ(exchanges, 1);
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "Bearer at-1");

  now += 2s;  // past expires_in minus 60 seconds
  ASSERT_TRUE(api.GetKeys(ctx, 1, 0));
  EXPECT_EQ(exchanges, 2);
  EXPECT_EQ(server.LastRequest().Header("Authorization"), "Bearer at-2");
}

TEST_F(APIKeyExchange, ShortLivedTokenIsNeverReused) {
  // 60 - 60 leaves no usable time, so the second call needs a new token although the clock has not
  // moved.
  expires_in = 60;
  vy::API api = KeyClient();
  ASSERT_TRUE(api.GetKeys(ctx, 1, 0));
  ASSERT_TRUE(api.GetKeys(ctx, 1, 0));
  EXPECT_EQ(exchanges, 2);
}

TEST_F(APIKeyExchange, FailedExchangeSendsNoServiceRequest) {
  // Replaces the fixture's handler and refuses every path, so a service request sent despite the
  // failure would add to the record.
  server.SetHandler([](const testsupport::RecordedRequest&) {
    return Answer(
        400, R"({"errorCode":"BXNIM0415E","errorMessage":"Provided API key could not be found."})");
  });
  vy::API api = KeyClient();
  auto keys = api.GetKeys(ctx, 1, 0);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, "BXNIM0415E:Provided API key could not be found.");
  EXPECT_EQ(server.Requests().size(), 1u);

  vy::ClientConfig config = Config();
  config.Authorization.clear();
  // Unlike a bad BaseURL, a malformed TokenURL is reported by the first call that needs a token.
  // The request count below stays at 1 because nothing was sent.
  config.TokenURL = "://nowhere";
  vy::API broken = Client(config);
  keys = broken.GetKeys(ctx, 1, 0);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, R"(parse "://nowhere": missing protocol scheme)");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ClientPipeline, ClassifiesReplies) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string error;
  };
  // Taken from the parser itself, so the expected text follows its wording.
  const std::string empty_body_error = gojson::Parse("").error().message;
  // Of these statuses only 200, 201 and 204 count as success; 202 is an error. The error text is
  // the first resource's errorMsg if not empty, else "errorCode:errorMessage" when both have text,
  // else the raw body. So the 404 case skips its empty errorMsg and gives "C1:M1", while the 403
  // case, with an empty errorMessage, falls back to the body. An empty 200 fails in the parser, an
  // empty 500 has an empty message.
  const std::vector<Case> cases = {
      {200, R"({"resources":[{"id":"x"}]})", true, ""},
      {201, R"({"resources":[{"id":"x"}]})", true, ""},
      {204, "", true, ""},
      {202, R"({"status":"queued"})", false, R"({"status":"queued"})"},
      {400, R"({"resources":[{"errorMsg":"Bad Request: the key is gone"}]})", false,
       "Bad Request: the key is gone"},
      {401, R"({"errorCode":"BXNIM0407E","errorMessage":"Authorization expired"})", false,
       "BXNIM0407E:Authorization expired"},
      {403, R"({"errorCode":"BXNIM0407E","errorMessage":""})", false,
       R"({"errorCode":"BXNIM0407E","errorMessage":""})"},
      {404, R"({"resources":[{"errorMsg":""}],"errorCode":"C1","errorMessage":"M1"})", false,
       "C1:M1"},
      {409, R"({"errorMsg": broken)", false, R"({"errorMsg": broken)"},
      {500, "", false, ""},
      {200, "", false, empty_body_error},
  };
  vy::API api = Client();
  for (const Case& c : cases) {
    server.Enqueue(Answer(c.status, c.body));
    auto keys = api.GetKeys(ctx, 1, 0);
    EXPECT_EQ(keys.has_value(), c.ok) << c.status << " " << c.body;
    if (c.ok) {
      // A 204 has no body to parse, so it succeeds with the list unset.
      EXPECT_EQ(keys->KeyList.has_value(), c.status != 204) << c.status;
    } else if (!keys) {
      EXPECT_EQ(keys.error().message, c.error) << c.status << " " << c.body;
    }
  }
}

TEST_F(ClientPipeline, FollowsRedirects) {
  server.SetHandler([](const testsupport::RecordedRequest& r) {
    if (r.path == "/api/v2/keys/old") {
      Reply moved = Answer(302, "");
      // The location has no host, so the client must resolve it against the URL it asked for.
      moved.headers = {{"Location", "/api/v2/keys/new"}};
      return moved;
    }
    return Answer(200, OneKey("new"));
  });
  vy::API api = Client();
  auto key = api.GetKey(ctx, "old");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->ID, "new");
  auto requests = server.Requests();
  // The old path and the new one: the client made the second request itself.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/v2/keys/new");
}

TEST_F(ClientPipeline, TimeLimitCoversTheWholeExchange) {
  Reply stall = Answer(200, OneKey("late"));
  // Far longer than the 0.3 second limit, so the two outcomes cannot be confused. The server ends
  // the stall early when it stops, so the teardown does not wait it out.
  stall.delay = 5s;
  server.Enqueue(stall);
  vy::ClientConfig config = Config();
  config.Timeout = 0.3;
  vy::API api = Client(config);
  auto start = std::chrono::steady_clock::now();
  auto key = api.GetKey(ctx, "late");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(key);
  // Under 3 seconds shows that the client gave up before the 5 second reply; at least 250 ms shows
  // that it did wait, with some slack below 300 ms.
  EXPECT_LT(took, 3s);
  EXPECT_GE(took, 250ms);
}

TEST_F(ClientPipeline, CancellationReturnsTheContextsErrorPromptly) {
  Reply stall = Answer(200, OneKey("late"));
  stall.delay = 5s;
  server.Enqueue(stall);
  vy::API api = Client();
  std::thread canceller([this] {
    // The request is recorded before its reply stalls, so the cancellation hits an exchange under
    // way. After 5 seconds it cancels anyway, so the join below cannot hang on this wait.
    server.WaitForRequests(1, 5s);
    ctx.Cancel("request abandoned by the caller");
  });
  auto start = std::chrono::steady_clock::now();
  auto key = api.GetKey(ctx, "late");
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before any ASSERT: a failed one returns from the test, and destroying a thread that is
  // still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "request abandoned by the caller");
  EXPECT_LT(took, 3s);

  // A context that is already cancelled fails at once as well.
  auto again = api.GetKey(ctx, "late");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "request abandoned by the caller");
}

TEST(ClientTLS, RefusesAServerNoTrustedCAVouchesForUnlessVerificationIsSkipped) {
  testsupport::HttpsServer self_signed(testsupport::HttpsServer::Certificate::SelfSigned);
  ASSERT_TRUE(self_signed.Start());
  self_signed.SetDefault(Answer(200, OneKey("tls")));
  // A fake environment keeps an SSL_CERT_FILE set on the machine from deciding the result.
  sys::FakeEnvironment env;
  sys::ScopedEnvironment scoped(env);
  vy::ClientConfig config;
  config.BaseURL = self_signed.BaseURL();
  config.Authorization = vytest::kBearer;
  config.Timeout = 10;

  auto verifying = vy::New(config, std::nullopt);
  ASSERT_TRUE(verifying);
  EXPECT_FALSE(verifying->GetKey(vy::Context::Background(), "tls"));
  // The handshake fails before any HTTP is sent, so the server never sees the request or its
  // bearer token.
  EXPECT_TRUE(self_signed.Requests().empty());

  // Same configuration as before; only this transport setting differs.
  vy::Transport skip = vy::DefaultTransport();
  skip.InsecureSkipVerify = true;
  auto trusting = vy::New(config, skip);
  ASSERT_TRUE(trusting);
  auto key = trusting->GetKey(vy::Context::Background(), "tls");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->ID, "tls");
}

TEST(ClientTLS, AcceptsAPrivateCAOnlyThroughSSLCertFile) {
  testsupport::HttpsServer server;
  ASSERT_TRUE(server.Start());
  server.SetDefault(Answer(200, OneKey("ca")));
  sys::FakeEnvironment env;
  sys::ScopedEnvironment scoped(env);
  vy::ClientConfig config;
  config.BaseURL = server.BaseURL();
  config.Authorization = vytest::kBearer;
  config.Timeout = 10;
  auto api = vy::New(config, std::nullopt);
  ASSERT_TRUE(api);

  EXPECT_FALSE(api->GetKey(vy::Context::Background(), "ca")) << "system trust store only";
  // Set after the client was made and after one failed call, so the variable has to be read per
  // exchange and not once at construction.
  env.Set("SSL_CERT_FILE", server.CAFile());
  auto key = api->GetKey(vy::Context::Background(), "ca");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->ID, "ca");
}

}  // namespace

namespace {

TEST(ClientShortBody, IsDumpedThenReportedAsTheReadError) {
  // The reply names 200 body bytes and sends fewer, cut inside a token.
  testsupport::RawServer server([](const std::string&) {
    // The body stops after 26 characters, inside the string, so the parser's complaint in the log
    // names column 27. The length header makes the client expect more when the connection closes.
    return std::string(
        "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n"
        "{\"access_token\":\"eyJSECRET");
  });
  std::vector<std::string> logged;
  vy::ClientConfig config;
  config.BaseURL = server.url("");
  config.Authorization = "Bearer caller";
  config.Verbose = 2;
  // The logger appends to a local vector by reference, which is declared first so that it outlives
  // the client.
  auto api = vy::NewWithLogger(config, vy::DefaultTransport(),
                               vy::NewLogger([&](const std::vector<std::string>& values) {
                                 for (const auto& v : values) logged.push_back(v);
                               }));
  ASSERT_TRUE(api.has_value());
  auto keys = api->GetKeys(vy::Context::Background(), 1, 0);
  ASSERT_FALSE(keys.has_value());
  // The read error is what the caller gets; the parser's complaint about the partial body goes to
  // the log only. Comparing the whole log also shows that the token fragment was not written
  // there.
  EXPECT_EQ(keys.error().message, "unexpected EOF");
  // The dump saw the partial body (its decoder complaint is logged, without the body).
  EXPECT_EQ(logged, std::vector<std::string>{"parse error at line 1, column 27: syntax error "
                                             "while parsing value - invalid string: missing "
                                             "closing quote"});
}

}  // namespace
