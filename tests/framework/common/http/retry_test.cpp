// Retries: how far each kind of failed exchange got (as Do tells it), how an attempt is judged,
// the waits (Retry-After and the jitter), and the loop that tries again, with waiting, the
// clock and the random source replaced so that no test sleeps.
#include "framework/common/http/retry.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <vector>

#include "tests/framework/common/http/http_fixture.h"

namespace httptest {
namespace {

using http::Delivery;
using http::retry::Outcome;
using http::retry::Repeat;
using std::chrono::nanoseconds;

// A response as an attempt's result. A non-empty body_error marks the body as cut short while the
// status stays readable, which lets the cases combine the two.
veyra::Result<http::Response> Reply(long status, http::Headers headers = {},
                                    std::string body_error = {}) {
  http::Response response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = "body";
  response.body_error = std::move(body_error);
  return response;
}

veyra::Result<http::Response> Failure(Delivery delivery, std::string text = "Get \"u\": broke") {
  veyra::Error error{std::move(text), veyra::ErrorKind::Transport};
  // The delivery travels in error.detail. kFinal is expressed by leaving the detail unset, since
  // DeliveryOf reads an error without one as kFinal.
  if (delivery != Delivery::kFinal) error.detail = delivery;
  return std::unexpected(error);
}

// Drives http::Do into real failures against local servers and checks the Delivery attached to
// each error. The retry loop depends on this classification: a request reported as kNotSent is
// repeated even under kAtMostOnce, while one reported as kMaybeSent is not.
TEST_F(HttpTest, EachFailureTellsHowFarItsRequestGot) {
  // A plain HTTP server, for a client that speaks TLS to it: the handshake fails.
  LocalServer plain;
  plain->Get("/", [](const httplib::Request&, httplib::Response& w) { w.status = 200; });
  plain.Start();
  // A server whose certificate no trust store here vouches for.
  TlsFiles tls;
  // The TLS server below is built from these files, so the test stops here if they could not be
  // made.
  ASSERT_EQ(tls.error, "");
  LocalServer untrusted(tls.Server());
  untrusted.Start();
  // Raw servers: one reads the request and closes, one answers late, one redirects to a port
  // nobody listens on.
  testsupport::RawServer closes([](const std::string&) { return std::string(); });
  // Sleeps 500 ms, five times the 100 ms limit in `quick`, so the client gives up after its
  // request went out and before a reply arrives.
  testsupport::RawServer late([](const std::string&) {
    std::this_thread::sleep_for(500ms);
    return testsupport::RawServer::Reply(200, "late");
  });
  // The first hop is answered and the second is refused. The whole exchange still counts as
  // kMaybeSent, because the first server did get the request; a refused connection without that
  // hop is kNotSent.
  testsupport::RawServer redirects([](const std::string&) {
    return testsupport::RawServer::Reply(307, "", {"Location: http://127.0.0.1:1/"});
  });
  // Already true before the call, so the cancelled case does not depend on timing. It must outlive
  // the Do calls, as the options hold its address.
  std::atomic<bool> cancelled{true};

  struct Case {
    std::string name;
    http::Request request;
    http::Options options;
    Delivery want;
    std::string text;  // the error's text, unchanged by the classification (empty: not checked)
  };
  http::Options quick;
  quick.timeout = 100ms;
  http::Options local;
  local.plain_http_only_local = true;
  http::Options cancel;
  cancel.cancel = &cancelled;
  // Two cases fail during the TLS setup and differ in result: a broken handshake is kNotSent and
  // may be tried again, an untrusted certificate is kFinal. Requests refused by the client's own
  // rules, such as a header with a line feed, are kFinal too.
  const std::vector<Case> cases = {
      {"connection refused",
       Req("GET", "http://127.0.0.1:1/"),
       {},
       Delivery::kNotSent,
       "Get \"http://127.0.0.1:1/\": Failed to connect to 127.0.0.1 port 1: Connection refused"},
      {"TLS handshake with a server that speaks none",
       Req("GET", plain.url("/", "https")),
       {},
       Delivery::kNotSent,
       ""},
      {"certificate not trusted",
       Req("GET", untrusted.url("/", "https")),
       {},
       Delivery::kFinal,
       ""},
      {"closed once the request was read",
       Req("POST", closes.url("/"), {}, "x"),
       {},
       Delivery::kMaybeSent,
       "Post \"" + closes.url("/") + "\": Empty reply from server"},
      {"time limit while waiting for the reply", Req("GET", late.url("/")), quick,
       Delivery::kMaybeSent,
       "Get \"" + late.url("/") +
           "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)"},
      {"refused after a redirect", Req("GET", redirects.url("/")), {}, Delivery::kMaybeSent, ""},
      {"plain http to another host refused", Req("GET", "http://example.invalid/"), local,
       Delivery::kFinal, ""},
      {"header holding a line feed",
       Req("GET", plain.url("/"), {{"X-A", "a\nb"}}),
       {},
       Delivery::kFinal,
       ""},
      {"cancelled", Req("GET", plain.url("/")), cancel, Delivery::kFinal, ""},
  };
  for (const Case& c : cases) {
    auto result = http::Do(c.request, c.options);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(http::DeliveryOf(result.error()), c.want) << c.name << ": " << result.error().message;
    if (!c.text.empty()) {
      EXPECT_EQ(result.error().message, c.text) << c.name;
    }
  }
  // An error that did not come from Do tells nothing.
  EXPECT_EQ(http::DeliveryOf(veyra::Error{"other", veyra::ErrorKind::JSON}), Delivery::kFinal);
}

// Judge turns one result into an outcome and a reason. Statuses 429 and 503 are kDeclined, 500,
// 502 and 504 are kAmbiguous, and other 4xx replies are kDone, meaning that the answer stands.
TEST(Retry, AnAttemptIsJudgedByWhatIsKnownOfIt) {
  struct Case {
    std::string name;
    veyra::Result<http::Response> result;
    Outcome want;
    std::string reason;
  };
  // The status outranks a short body when it is 429: the outcome stays kDeclined and the reason
  // leaves the cut out. With 200 the short body decides and makes the result kAmbiguous. The
  // Retry-After case also pins that the header name is matched in lower case and its value
  // trimmed.
  const std::vector<Case> cases = {
      {"success", Reply(200), Outcome::kDone, "status 200"},
      {"not found", Reply(404), Outcome::kDone, "status 404"},
      {"conflict", Reply(409), Outcome::kDone, "status 409"},
      {"throttled", Reply(429), Outcome::kDeclined, "status 429"},
      {"unavailable", Reply(503), Outcome::kDeclined, "status 503"},
      {"server error", Reply(500), Outcome::kAmbiguous, "status 500"},
      {"bad gateway", Reply(502), Outcome::kAmbiguous, "status 502"},
      {"gateway time-out", Reply(504), Outcome::kAmbiguous, "status 504"},
      {"body cut short", Reply(200, {}, "unexpected EOF"), Outcome::kAmbiguous,
       "status 200, body cut short: unexpected EOF"},
      {"throttled, body cut short", Reply(429, {}, "unexpected EOF"), Outcome::kDeclined,
       "status 429"},
      {"with Retry-After", Reply(503, {{"retry-after", " 7 "}}), Outcome::kDeclined,
       "status 503, Retry-After: 7"},
      {"never sent", Failure(Delivery::kNotSent), Outcome::kNotSent, "Get \"u\": broke"},
      {"maybe sent", Failure(Delivery::kMaybeSent), Outcome::kAmbiguous, "Get \"u\": broke"},
      {"final", Failure(Delivery::kFinal), Outcome::kDone, "Get \"u\": broke"},
  };
  for (const Case& c : cases) {
    // The clock matters just for a Retry-After given as a date. None of these cases has one, so
    // the current time does not affect the results.
    auto judged = http::retry::Judge(c.result, std::chrono::system_clock::now());
    EXPECT_EQ(judged.outcome, c.want) << c.name;
    EXPECT_EQ(judged.reason, c.reason) << c.name;
  }
}

TEST(Retry, RetryAfterInSecondsOrAsADate) {
  // Sun, 06 Nov 1994 08:49:37 GMT, and ten seconds before it.
  const auto at = std::chrono::system_clock::from_time_t(784111777);
  // The clock stands at 08:49:27, so the date 08:49:37 gives 10 s, and 08:49:17, ten seconds gone,
  // gives 0 s rather than a negative wait.
  const auto now = at - 10s;
  struct Case {
    std::string value;
    std::optional<nanoseconds> want;
  };
  // Readable values are held between 0 s and 24 h: the next day's 08:49:26 is one second short of
  // a day and kept, 08:49:28 is one over and cut to 24 h. An unreadable value gives nullopt, which
  // differs from 0 s: the caller then falls back to its own wait.
  const std::vector<Case> cases = {
      {"2", 2s},
      {"0", 0s},
      {" 20 ", 20s},
      {"3600", 3600s},
      {"99999999999999999999", 24h},  // far too long, without overflowing
      {"Sun, 06 Nov 1994 08:49:37 GMT", 10s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 10s},
      {"Sun Nov  6 08:49:37 1994", 10s},
      {"Sun, 06 Nov 1994 08:49:17 GMT", 0s},  // passed
      // Beyond the clock's range (about 1677 to 2262): as far as a day, or passed.
      {"Fri, 31 Dec 9999 23:59:59 GMT", 24h},
      {"Sat, 12 Apr 2262 00:00:00 GMT", 24h},
      {"Sun Jan  1 00:00:00 3000", 24h},
      {"Mon, 01 Jan 0001 00:00:00 GMT", 0s},
      {"Wednesday, 01-Jan-70 00:00:00 GMT", 0s},
      {"Mon, 07 Nov 1994 08:49:26 GMT", 24h - 1s},
      {"Mon, 07 Nov 1994 08:49:28 GMT", 24h},  // a day and a second
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::retry::RetryAfter(c.value, now), c.want) << "\"" << c.value << "\"";
  }
  // A clock at either end of its range.
  using Clock = std::chrono::system_clock;
  // The year 9999 lies beyond even the latest time the clock can hold, so it still counts as ahead
  // and not as passed.
  EXPECT_EQ(http::retry::RetryAfter("Fri, 31 Dec 9999 23:59:59 GMT", Clock::time_point::max()),
            24h);
  EXPECT_EQ(http::retry::RetryAfter("Mon, 01 Jan 0001 00:00:00 GMT", Clock::time_point::max()), 0s);
  // From about 1677 to 1994 is some 317 years, more than the 292 or so that a signed 64-bit count
  // of nanoseconds can hold. The limit of a day therefore has to apply without a plain subtraction
  // overflowing.
  EXPECT_EQ(http::retry::RetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", Clock::time_point::min()),
            24h);
  // A date that far asks for a wait too long to be taken.
  EXPECT_EQ(http::retry::Judge(Reply(503, {{"Retry-After", "Fri, 31 Dec 9999 23:59:59 GMT"}}), now)
                .retry_after,
            24h);
}

// Random bytes all set to `byte`.
void FixRandom(unsigned char byte) {
  // The replacement stays in force for later calls until SetRandom(nullptr) restores the default,
  // so whoever uses this helper has to reset it.
  sys::SetRandom([byte](unsigned char* out, std::size_t n) {
    std::fill(out, out + n, byte);
    return true;
  });
}

// Random bytes that make the jitter take exactly half of its range.
void HalfRandom() {
  sys::SetRandom([](unsigned char* out, std::size_t n) {
    std::fill(out, out + n, 0);
    // Only the top bit of the last byte is set. Read with that byte as the most significant, the
    // number is half of its range. Needs n of at least 1.
    out[n - 1] = 0x80;
    return true;
  });
}

// The upper bound of the wait starts at 500 ms, doubles with each attempt and stops at 20 s. Zero
// bytes, all-ones bytes and the halfway value probe the bottom, the top and the middle of that
// range.
TEST(Retry, JitterStaysUnderHalfASecondDoubledAndTwentySeconds) {
  // Attempt 6 gives 500 ms times 32, or 16 s; attempt 7 would give 32 s and is held at 20 s, as is
  // attempt 10.
  const std::vector<std::pair<int, nanoseconds>> caps = {{1, 500ms}, {2, 1s},  {3, 2s},
                                                         {6, 16s},   {7, 20s}, {10, 20s}};
  for (const auto& [n, cap] : caps) {
    FixRandom(0x00);
    EXPECT_EQ(http::retry::Jitter(n), 0ns) << n;
    FixRandom(0xff);
    // All-ones bytes may land just below the bound through rounding, so the result is accepted
    // within 1 ms under it.
    const nanoseconds most = http::retry::Jitter(n);
    EXPECT_LE(most, cap) << n;
    EXPECT_GT(most, cap - 1ms) << n;
    HalfRandom();
    EXPECT_EQ(http::retry::Jitter(n), cap / 2) << n;
  }
  // Without a random source the longest wait of the range is taken.
  sys::SetRandom([](unsigned char*, std::size_t) { return false; });
  EXPECT_EQ(http::retry::Jitter(2), 1s);
  // Puts the default source back, so that the failing one does not leak into later tests.
  sys::SetRandom(nullptr);
}

// Runs `results` through Run as the successive attempts' results, the waits recorded.
struct Ran {
  // Counts calls of the attempt callback, so it shows what Run really tried, whatever
  // plan.attempts allowed.
  int attempts = 0;
  std::vector<nanoseconds> waits;
  std::vector<std::string> told;
  veyra::Result<http::Response> result;
};
// Each attempt takes the next result from the front. The last one is not popped, so a lone
// Reply(503) gives status 503 to every further attempt. `results` must not be empty. With
// `interrupted`, the replaced wait reports that it was cut short.
Ran RunOver(int attempts, Repeat repeat, std::deque<veyra::Result<http::Response>> results,
            bool interrupted = false) {
  Ran ran;
  // Returning true means the wait ran its full length, false that it was interrupted, which makes
  // Run stop. The wait is noted in either case.
  sys::SetSleep([&](nanoseconds wait, const std::atomic<bool>*) {
    ran.waits.push_back(wait);
    return !interrupted;
  });
  // Fixes the jitter at half its bound, so the expected waits are exact: 250 ms, then 500 ms, then
  // 1 s.
  HalfRandom();
  http::retry::Plan plan;
  plan.attempts = attempts;
  plan.repeat = repeat;
  plan.trace = [&](const std::string& line) { ran.told.push_back(line); };
  // The URL carries a password so that the trace tests can see it masked.
  ran.result = http::retry::Run(plan, Req("POST", "https://u:secret@h/x"), [&] {
    ++ran.attempts;
    auto next = std::move(results.front());
    if (results.size() > 1) results.pop_front();
    return next;
  });
  // Both replacements are global, and the wait hook refers to the local `ran`, so they are removed
  // before returning.
  sys::SetSleep(nullptr);
  sys::SetRandom(nullptr);
  return ran;
}

// Pins the retry rules as a table. kIdempotent repeats after declined, unsent and ambiguous
// attempts; kAtMostOnce leaves out the ambiguous ones, since the service may already have acted.
// Results judged kDone end the loop under both.
TEST(Retry, WhatIsTriedAgainAndHowOften) {
  const auto ok = Reply(200);
  struct Case {
    std::string name;
    int attempts;
    Repeat repeat;
    std::deque<veyra::Result<http::Response>> results;
    int made;
    long status;  // of the result; 0: a failure
    std::vector<nanoseconds> waits;
    std::size_t told;  // trace lines: one per retry, one for a failure not retried
  };
  const auto idem = Repeat::kIdempotent, once = Repeat::kAtMostOnce;
  // A readable Retry-After replaces the jitter: 2 s is waited as 2 s, not 250 ms. Up to 20 s it is
  // honoured, above that the loop ends with the reply in hand. The plan asking for 12 attempts
  // gets 10, hence nine waits, where the halved bound reaches 10 s from the seventh on.
  const std::vector<Case> cases = {
      {"one attempt, unchanged", 1, idem, {Reply(503), ok}, 1, 503, {}, 0},
      {"idempotent after 502", 3, idem, {Reply(502), ok}, 2, 200, {250ms}, 1},
      {"idempotent after a lost connection",
       3,
       idem,
       {Failure(Delivery::kMaybeSent), ok},
       2,
       200,
       {250ms},
       1},
      {"at most once after 503", 3, once, {Reply(503), ok}, 2, 200, {250ms}, 1},
      {"at most once after 429", 3, once, {Reply(429), ok}, 2, 200, {250ms}, 1},
      {"at most once never sent", 3, once, {Failure(Delivery::kNotSent), ok}, 2, 200, {250ms}, 1},
      {"at most once after 500", 3, once, {Reply(500), ok}, 1, 500, {}, 1},
      {"at most once after 502", 3, once, {Reply(502), ok}, 1, 502, {}, 1},
      {"at most once after 504", 3, once, {Reply(504), ok}, 1, 504, {}, 1},
      {"at most once after a lost connection",
       3,
       once,
       {Failure(Delivery::kMaybeSent), ok},
       1,
       0,
       {},
       1},
      {"at most once after a body cut short",
       3,
       once,
       {Reply(200, {}, "unexpected EOF"), ok},
       1,
       200,
       {},
       1},
      {"final failure", 3, idem, {Failure(Delivery::kFinal), ok}, 1, 0, {}, 0},
      {"a 4xx is an answer", 3, idem, {Reply(404), ok}, 1, 404, {}, 0},
      {"attempts used up: the last reply", 3, idem, {Reply(503)}, 3, 503, {250ms, 500ms}, 2},
      {"ten at most",
       12,
       idem,
       {Reply(503)},
       10,
       503,
       {250ms, 500ms, 1s, 2s, 4s, 8s, 10s, 10s, 10s},
       9},
      {"Retry-After waited for",
       3,
       once,
       {Reply(429, {{"Retry-After", "2"}}), ok},
       2,
       200,
       {2s},
       1},
      {"Retry-After of 20 s waited for",
       3,
       once,
       {Reply(503, {{"Retry-After", "20"}}), ok},
       2,
       200,
       {20s},
       1},
      {"Retry-After over 20 s ends the attempts",
       3,
       idem,
       {Reply(429, {{"Retry-After", "3600"}}), ok},
       1,
       429,
       {},
       1},
      {"unreadable Retry-After: jitter",
       3,
       idem,
       {Reply(503, {{"Retry-After", "soon"}}), ok},
       2,
       200,
       {250ms},
       1},
  };
  for (const Case& c : cases) {
    Ran ran = RunOver(c.attempts, c.repeat, c.results);
    EXPECT_EQ(ran.attempts, c.made) << c.name;
    // A failure has no status and is shown as 0, the value the table uses for it.
    EXPECT_EQ(ran.result ? ran.result->status : 0, c.status) << c.name;
    EXPECT_EQ(ran.waits, c.waits) << c.name;
    EXPECT_EQ(ran.told.size(), c.told) << c.name;
  }
}

TEST(Retry, TheTraceSaysWhyAndHowLong) {
  // Three attempts give two lines: the third uses up the plan, so its 502 comes back as the result
  // without a line of its own. The waits of 0.250 s and 0.500 s are the halved jitter for attempts
  // 1 and 2.
  Ran ran = RunOver(3, Repeat::kAtMostOnce,
                    {Reply(503), Failure(Delivery::kNotSent, "Post \"u\": refused"), Reply(502)});
  EXPECT_EQ(ran.told, (std::vector<std::string>{
                          "retry: POST https://u:***@h/x: attempt 1 of 3 failed (status 503); "
                          "attempt 2 in 0.250 s",
                          "retry: POST https://u:***@h/x: attempt 2 of 3 failed (Post \"u\": "
                          "refused); attempt 3 in 0.500 s"}));
  // A 502 is ambiguous, so kAtMostOnce stops with two attempts left, and the line gives the
  // reason.
  ran = RunOver(3, Repeat::kAtMostOnce, {Reply(502)});
  EXPECT_EQ(ran.told, (std::vector<std::string>{
                          "retry: POST https://u:***@h/x: attempt 1 of 3 failed (status 502); not "
                          "tried again, as the service may have acted on it"}));
  // One second above the 20 s limit, so even an idempotent request is given up.
  ran = RunOver(3, Repeat::kIdempotent, {Reply(429, {{"Retry-After", "21"}})});
  EXPECT_EQ(ran.told, (std::vector<std::string>{
                          "retry: POST https://u:***@h/x: attempt 1 of 3 failed (status 429, "
                          "Retry-After: 21); not tried again, as the reply asks for a wait longer "
                          "than 20 s"}));
}

// The trace shows no user information of a URL: a password is masked, and so is a user part
// without one (it may be a token).
TEST(Retry, TheTraceMasksUserInformation) {
  // The user information runs to the last @ before the path, so a@b@h is masked as a whole, while
  // an @ in the path or query is left alone. With a colon the user name stays visible and the
  // password is masked, even an empty one; without a colon the whole part is masked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://SECRETTOKEN@h/x", "https://***@h/x"},
      {"https://SECRET%40TOKEN@h:8443/x", "https://***@h:8443/x"},
      {"https://a@b@h/x", "https://***@h/x"},
      {"https://u:secret@h/x", "https://u:***@h/x"},
      {"https://:secret@h/x", "https://:***@h/x"},
      {"https://u:@h/x", "https://u:***@h/x"},
      {"https://h/x?to=a@b", "https://h/x?to=a@b"},
      {"https://h/a@b", "https://h/a@b"},
      {"https://h/x", "https://h/x"},
  };
  for (const auto& [url, shown] : cases) {
    std::vector<std::string> told;
    // Returns at once as if the wait had passed, so the second attempt follows without delay.
    sys::SetSleep([](nanoseconds, const std::atomic<bool>*) { return true; });
    http::retry::Plan plan;
    // Two attempts are the fewest that produce a trace line here: one for the single retry, none
    // for the last failure.
    plan.attempts = 2;
    plan.trace = [&](const std::string& line) { told.push_back(line); };
    (void)http::retry::Run(plan, Req("GET", url), [] { return Reply(503); });
    sys::SetSleep(nullptr);
    ASSERT_EQ(told.size(), 1u) << url;
    // Compares just the beginning, because the random source is not replaced here and the wait
    // named later in the line varies.
    EXPECT_TRUE(told[0].starts_with("retry: GET " + shown + ": attempt 1 of 2 failed (status 503)"))
        << told[0];
  }
}

TEST(Retry, AnInterruptedWaitEndsTheAttemptsWithTheLastResult) {
  // The wait after the 503 is recorded and then reported as interrupted, so the queued 200 is
  // never reached and the 503 is what Run returns.
  Ran ran = RunOver(5, Repeat::kIdempotent, {Reply(503), Reply(200)}, /*interrupted=*/true);
  EXPECT_EQ(ran.attempts, 1);
  EXPECT_EQ(ran.waits.size(), 1u);
  ASSERT_TRUE(ran.result.has_value());
  EXPECT_EQ(ran.result->status, 503);

  // The real wait ends as soon as its flag turns; the bound only catches one that does not.
  std::atomic<bool> stop{false};
  // Turns the flag 50 ms into a 60 s wait. Sleep has to notice the change and return false, well
  // before the 30 s bound checked below.
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sys::Sleep(60s, &stop));
  // Joined before the flag is reset, so the thread cannot set it again during the last check.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // Cleared so that the next wait can run its full length and return true.
  stop = false;
  EXPECT_TRUE(sys::Sleep(1ms, &stop));
}

}  // namespace
}  // namespace httptest
