/*
 * Checks how secrets are masked in text and when a reply reaches the log. The redaction functions
 * and the dumper table are called directly, without a server. The pipeline test runs a client
 * against the fixture's server, where a reply is queued before the call that consumes it, and then
 * reads the lines the fixture's logger gathered.
 */
#include "veyra-client/dump.h"

#include <gtest/gtest.h>

#include "tests/veyra-client/service_fixture.h"
#include "veyra-client/json_fields.h"

namespace {

using vytest::Answer;

// Matching behaves like a scan from the left, with list order deciding only between entries that
// match at the same place. In "Bearer tok tok" the second entry wins because it starts at 0 and
// "tok" only at 7. Blank entries match nothing.
TEST(Redaction, ReplacesLeftToRightWithoutOverlapEarlierEntryWinning) {
  const std::string m(vy::kRedactionMarker);
  struct Case {
    std::string text;
    std::vector<std::string> list;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a-b-a", {"a", "", "b"}, m + "-" + m + "-" + m},
      {"a-b-a", {}, "a-b-a"},
      {"a-b-a", {"", ""}, "a-b-a"},
      {"aaa", {"aa"}, m + "a"},
      {"abc", {"ab", "abc"}, m + "c"},
      {"abc", {"abc", "ab"}, m},
      {"Bearer tok tok", {"tok", "Bearer tok"}, m + " " + m},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vy::redact(c.text, c.list), c.want) << c.text;
    EXPECT_EQ(vy::noredact(c.text, c.list), c.text);
  }
}

TEST(DumpLevels, OnlyAnUnreadableTokenReplyIsEverWritten) {
  // The brace, the quoted name, the colon and the space fill columns 1 to 17, so the reader fails
  // at column 18, the "o" of oops.
  const std::string bad_token = R"({"access_token": oops)";
  const std::string error_line =
      "parse error at line 1, column 18: syntax error while parsing value - invalid literal";
  struct Case {
    int verbose;
    long status;
    std::string body;
    bool writes;
  };
  // Whether the unreadable token reply is written, by level (rows) and status (columns).
  const long statuses[] = {200, 201, 204, 202, 500};
  // At level 3 a 202 counts as failed although it is a 2xx status; 200, 201 and 204 do not.
  const bool written[5][5] = {
      {false, false, false, false, false},  // 0: nothing
      {true, true, true, true, true},       // 1: bodies
      {true, true, true, true, true},       // 2: everything
      {false, false, false, true, true},    // 3: failed exchanges only
      {true, true, true, true, true},       // 4: everything, unredacted
  };
  std::vector<Case> cases;
  for (int level = 0; level < 5; ++level) {
    for (int column = 0; column < 5; ++column) {
      const long status = statuses[column];
      cases.push_back({level, status, bad_token, written[level][column]});
      cases.push_back({level, status, R"({"access_token":"at","expires_in":3600})", false});
      cases.push_back({level, status, R"({"resources":[]})", false});
    }
  }
  // Valid JSON can still be unreadable as a token reply: here expires_in is text, not a number.
  cases.push_back({1, 200, R"({"access_token":"at","expires_in":"soon"})", true});
  for (const Case& c : cases) {
    vytest::CapturingLogger logger;
    http::Request request;
    http::Response response;
    response.status = c.status;
    vy::dumpers[static_cast<std::size_t>(c.verbose)](request, response, "", c.body, logger,
                                                     {"at", "", "Bearer at"});
    EXPECT_EQ(logger.lines.size(), c.writes ? 1u : 0u)
        << "verbose " << c.verbose << " status " << c.status << " body " << c.body;
    if (c.writes && c.body == bad_token && logger.lines.size() == 1) {
      EXPECT_EQ(logger.lines[0], error_line);
    }
  }
}

using DumpInPipeline = vytest::ServiceTest;

TEST_F(DumpInPipeline, SuccessfulExchangeWritesNothingAndBadTokenReplyOneLine) {
  server.Enqueue(Answer(200, vytest::OneKey("k")));
  vy::API api = Client();
  ASSERT_TRUE(api.GetKey(ctx, "k"));
  EXPECT_TRUE(logger->lines.empty());

  const std::string bad_token = R"({"access_token": oops)";
  server.Enqueue(Answer(200, bad_token));
  vy::ClientConfig config = Config();
  // Without an Authorization value the client first trades the API key at TokenURL, so the single
  // queued reply is consumed as the token reply.
  config.Authorization.clear();
  config.APIKey = "secret-api-key";
  config.TokenURL = server.BaseURL() + "/token";
  vy::API exchanging = Client(config);
  auto key = exchanging.GetKey(ctx, "k");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message,
            "parse error at line 1, column 18: syntax error while parsing value - invalid literal");
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_EQ(logger->lines[0], key.error().message);
  EXPECT_EQ(logger->lines[0].find("secret-api-key"), std::string::npos);

  // The reader's error never echoes the reply, which may hold a token.
  logger->lines.clear();
  // The token value is complete before the syntax error, so a message quoting the text read so far
  // would reveal it.
  server.Enqueue(Answer(200, R"({"access_token":"leaked-secret", oops})"));
  key = exchanging.GetKey(ctx, "k");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message.find("leaked-secret"), std::string::npos) << key.error().message;
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_EQ(logger->lines[0].find("leaked-secret"), std::string::npos) << logger->lines[0];
  EXPECT_NE(logger->lines[0].find("syntax error"), std::string::npos) << logger->lines[0];
}

TEST(DumpDefaultLogger, WritesValuesAsOneLine) {
  testing::internal::CaptureStdout();
  // Values are joined by one space without quoting, so "b c" blends in with its neighbour.
  vy::NewLogger(vy::WriteLineToStdout)->Info({"a", "b c"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a b c\n");
}

}  // namespace
