// Faults asked for with --fault: how the option reads, and what the emulator then does to the
// requests they match (and leaves undone).
#include "emulator/faults.h"

#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

// An option reads METHOD:PATH:COUNT:WHAT. For example "*:/:1:429/2" covers one request of any
// method under "/", answered with status 429 and a Retry-After of 2. The HTTP date row has colons
// inside WHAT, so the text after the third colon must be kept whole.
TEST(FaultOption, Forms) {
  struct Case {
    std::string text;
    bool ok;
    // The defaults let a refused form state just its text and false, and let close and stall rows
    // omit the status.
    Fault::Action action = Fault::Action::kStatus;
    int status = 0;
    std::string retry_after = {};
  };
  const std::vector<Case> cases = {
      {"GET:/api/v2/keys:2:503", true, Fault::Action::kStatus, 503},
      {"*:/:1:429/2", true, Fault::Action::kStatus, 429, "2"},
      {"POST:/identity/token:1:503/Sun, 06 Nov 1994 08:49:37 GMT", true, Fault::Action::kStatus,
       503, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"DELETE:/api/v2/keys/:1000000:close", true, Fault::Action::kClose},
      {"PUT:/api:1:stall", true, Fault::Action::kStall},
      {"GET:/api/v2/keys:2", false},            // no WHAT
      {"get:/api/v2/keys:1:503", false},        // methods in capitals
      {":/api/v2/keys:1:503", false},           // no method
      {"GET:api/v2/keys:1:503", false},         // a path begins with /
      {"GET:/api/v2/keys:0:503", false},        // at least one request
      {"GET:/api/v2/keys:1000001:503", false},  // at most a million
      {"GET:/api/v2/keys:x:503", false},
      {"GET:/api/v2/keys:1:399", false},  // a failure status
      {"GET:/api/v2/keys:1:600", false},
      {"GET:/api/v2/keys:1:reset", false},
      {"GET:/api/v2/keys:1:503/", false},           // an empty Retry-After
      {"GET:/api/v2/keys:1:503/1\r\nX: y", false},  // no header of its own
  };
  for (const Case& c : cases) {
    auto fault = ParseFault(c.text);
    EXPECT_EQ(fault.has_value(), c.ok) << c.text;
    // A refused option has no Fault to read, and an option accepted against expectation has no
    // meaningful fields to compare. The expectation above has already recorded any mismatch, and
    // the loop goes on to the other forms.
    if (!fault || !c.ok) continue;
    EXPECT_EQ(fault->action, c.action) << c.text;
    // Status and Retry-After belong to the status action; for close and stall they are not
    // compared.
    if (c.action == Fault::Action::kStatus) {
      EXPECT_EQ(fault->status, c.status) << c.text;
      EXPECT_EQ(fault->retry_after, c.retry_after) << c.text;
    }
  }
  auto bad = ParseFault("GET:/x:1:302");
  ASSERT_FALSE(bad.has_value());
  // The message repeats the whole option in quotes, so that with several options the wrong one can
  // be told apart.
  EXPECT_EQ(bad.error().message,
            "\"GET:/x:1:302\": WHAT must be close, stall, or a status from 400 to 599");
}

class EmulatorFaultsTest : public EmulatorTest {
 protected:
  // SetUp has already started an emulator without faults; StartEmulator drops that one and starts
  // another with the parsed faults added to the default options.
  void Start(const std::vector<std::string>& faults) {
    Options options = DefaultOptions();
    for (const auto& text : faults) {
      auto fault = ParseFault(text);
      ASSERT_TRUE(fault.has_value()) << fault.error().message;
      options.faults.push_back(*fault);
    }
    StartEmulator(std::move(options));
  }
  std::size_t Keys() {
    auto res = Get("/api/v2/keys");
    // 99 marks a failed read. The tests expect 0 or 1 keys, so a failure cannot pass for an empty
    // list.
    return res && res->status == 200 ? nlohmann::json::parse(res->body)["resources"].size() : 99;
  }
};

TEST_F(EmulatorFaultsTest, TheFirstMatchingRequestsFailAndAreNotActedOn) {
  // The first fault covers two creations, the second one read of a single key. Each counts down on
  // its own, so the failing POSTs leave the GET fault unspent.
  Start({"POST:/api/v2/keys:2:503/7", "GET:/api/v2/keys/:1:429"});
  const nlohmann::json key = {
      {"metadata", {{"collectionType", kKeyType}, {"collectionTotal", 1}}},
      {"resources", {{{"type", kKeyType}, {"name", "k"}, {"extractable", false}}}}};
  for (int i = 0; i < 2; ++i) {
    auto res = Post("/api/v2/keys", key);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 503);
    // The "7" is what follows the slash in "503/7".
    EXPECT_EQ(res->get_header_value("Retry-After"), "7");
    EXPECT_EQ(res->body, ErrorBody("Service Unavailable: The emulator was asked to fail this "
                                   "request (--fault)"));
  }
  // The list matches no fault (its path is not under "/api/v2/keys/"): nothing was created.
  EXPECT_EQ(Keys(), 0u);
  // Spent: the third creation is served.
  auto created = Post("/api/v2/keys", key);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201) << created->body;
  const std::string id = nlohmann::json::parse(created->body)["resources"][0]["id"];
  // This first read below "/api/v2/keys/" uses up the 429. That fault has no text after its
  // status, hence no Retry-After header, and the same read is then served normally.
  auto throttled = Get("/api/v2/keys/" + id);
  ASSERT_TRUE(throttled);
  EXPECT_EQ(throttled->status, 429);
  EXPECT_FALSE(throttled->has_header("Retry-After"));
  auto got = Get("/api/v2/keys/" + id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  // One key after three POSTs shows that the two failed ones stored nothing.
  EXPECT_EQ(Keys(), 1u);
}

TEST_F(EmulatorFaultsTest, TheTokenServiceMisbehavesToo) {
  Start({"*:/identity/token:1:502"});
  // The fault answers before the grant is looked at, so the made-up refresh token does not matter
  // here. This request spends the single count, and token_ is still empty, so AccessToken below
  // sends a real second request.
  auto refused = TokenRequest("grant_type=refresh_token&refresh_token=x");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 502);
  EXPECT_FALSE(AccessToken().empty());  // the second request is served
}

TEST_F(EmulatorFaultsTest, CloseEndsTheConnectionWithoutAReplyAndStallHoldsItUntilTheClientLeaves) {
  Start({"POST:/api/v2/keys:1:close", "GET:/api/v2/keys:1:stall"});
  // Filling the fixture's token cache here means that Post and ServiceHeaders below need no token
  // request in between.
  const std::string token = AccessToken();
  const nlohmann::json key = {
      {"metadata", {{"collectionType", kKeyType}, {"collectionTotal", 1}}},
      {"resources", {{{"type", kKeyType}, {"name", "k"}, {"extractable", false}}}}};
  auto closed = Post("/api/v2/keys", key);
  ASSERT_FALSE(closed);
  // A Read error means that the connection was made and the request sent, but no reply came; a
  // Connection error would mean the emulator was not reached.
  EXPECT_EQ(closed.error(), httplib::Error::Read) << httplib::to_string(closed.error());

  auto client = Client();
  // This replaces the fixture's 120 second read limit, which the stalled request would otherwise
  // wait out.
  client->set_read_timeout(0, 300000);  // the client gives up after 0.3 s
  auto stalled = client->Get("/api/v2/keys", ServiceHeaders());
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), httplib::Error::Read) << httplib::to_string(stalled.error());
  // The stall fault was spent on the request above, so this list is served; its zero shows that
  // the closed POST created nothing.
  EXPECT_EQ(Keys(), 0u);
}

}  // namespace
}  // namespace emulator::testing
