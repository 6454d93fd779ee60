#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "framework/common/rest/client.h"
#include "framework/common/rest/request.h"
#include "framework/common/system/seams.h"
#include "tests/framework/common/http/raw_server.h"
#include "tests/support/fakes/fake_environment.h"

namespace {

using testsupport::RawServer;

// A record of the kind the token clients decode into.
struct Named {
  std::string name;
};
// The target keeps a reference to `n`, so the record has to outlive it. A value that is no object,
// or whose "name" is absent or no string, is refused before `n` is touched; the reply table relies
// on this when it expects an empty name after {"other":1}.
rest::Target Into(Named& n) {
  return rest::Target::JSON([&n](const nlohmann::ordered_json& v) -> veyra::Result<> {
    if (!v.is_object() || !v.contains("name") || !v["name"].is_string()) {
      return veyra::Fail("not a named record");
    }
    n.name = v["name"].get<std::string>();
    return {};
  });
}

class RestTest : public ::testing::Test {
 protected:
  // Declared before `scoped_` because members are built in this order and destroyed in reverse:
  // the scope ends while the environment it was given still exists.
  sys::FakeEnvironment env_;  // no proxy variables from outside
  sys::ScopedEnvironment scoped_{env_};
};

// The port differs from server to server, so the expected Host line is put together from the
// running one.
std::string Host(const RawServer& s) {
  return "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
}

TEST_F(RestTest, FormPostGoesOutWithFormHeadersAndSortedFields) {
  RawServer s([](const std::string&) { return RawServer::Reply(200, "{}"); });
  auto out = rest::NewClient().Do(rest::PostRequest(s.url("/token"))
                                      .Field("zeta", "z z")
                                      .Field("alpha", "a&b")
                                      .Field("zeta", "2"));
  ASSERT_TRUE(out.ok()) << out.error->message;
  // Stops the test here if nothing arrived, since indexing an empty request list below would be
  // undefined.
  ASSERT_EQ(s.requests().size(), 1u);
  // Fields are sorted by name, but the two "zeta" values stay in the order they were added. The
  // space turns into "+" and the "&" inside a value into %26, which gives 27 bytes for
  // Content-Length.
  const std::string body = "alpha=a%26b&zeta=z+z&zeta=2";
  EXPECT_EQ(s.requests()[0], "POST /token HTTP/1.1\r\n" + Host(s) +
                                 "Accept-Encoding: gzip\r\n"
                                 "Accept: application/json\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(RestTest, DefaultAndOwnHeaders) {
  RawServer s([](const std::string&) { return RawServer::Reply(200, "{}"); });
  rest::Client client = rest::NewClient();
  // Names are matched without regard to case and sent in canonical form. The two "x-team" values
  // become two header lines, "text/plain" gives way to the request's Accept, and "default" is
  // dropped even though the request used Add, not Set: a default never joins a value of the
  // request's own.
  client.DefaultHeader = {
      {"x-team", {"a", "b"}}, {"Accept", {"text/plain"}}, {"X-Mine", {"default"}}};
  auto out = client.Do(
      rest::GetRequest(s.url("/k")).Set("accept", "application/xml").Add("x-mine", "own"));
  ASSERT_TRUE(out.ok()) << out.error->message;
  // A GET without body still says application/json; own values win over defaults.
  EXPECT_EQ(s.requests()[0], "GET /k HTTP/1.1\r\n" + Host(s) +
                                 "Accept-Encoding: gzip\r\n"
                                 "Accept: application/xml\r\n"
                                 "Content-Type: application/json\r\n"
                                 "X-Mine: own\r\n"
                                 "X-Team: a\r\nX-Team: b\r\n\r\n");
}

TEST_F(RestTest, RepliesAndTheirErrors) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool with_result;
    bool with_error_record;
    std::string want_error;  // empty: success
    std::string want_name;   // what the record holds afterwards
  };
  // What decides the outcome is the status together with the targets passed. With a result target
  // a 2xx needs a body, and text after the first JSON value is ignored; without one the body is
  // not looked at. An error status is a success for the caller if the error record accepts the
  // body, as with {"name":"bad"}; otherwise the status and the raw body go into the message.
  const Case cases[] = {
      {"200 decodes the first value", 200, R"({"name":"k1"} trailing)", true, false, "", "k1"},
      {"200 empty", 200, "", true, false, "empty response body", ""},
      {"200 blank", 200, " \n", true, false, "empty response body", ""},
      {"204 with result", 204, "", true, false, "empty response body", ""},
      {"204 without result", 204, "", false, false, "", ""},
      {"200 without result ignores the body", 200, "not json", false, false, "", ""},
      {"401 without error record", 401, R"({"errorCode":"X"})", true, false,
       R"(Error response from server. Status code: 401; message: {"errorCode":"X"})", ""},
      {"400 into error record", 400, R"({"name":"bad"})", true, true, "", "bad"},
      {"400 that the error record refuses", 400, R"({"other":1})", true, true,
       R"(Error response from server. Status code: 400; message: {"other":1})", ""},
      {"500 not JSON", 500, "<html>oops</html>", true, true,
       "Error response from server. Status code: 500; message: <html>oops</html>", ""},
      {"500 empty", 500, "", true, true,
       "Error response from server. Status code: 500; message: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer s([&](const std::string&) { return RawServer::Reply(c.status, c.body); });
    // Declared inside the loop so that a name decoded in one case cannot pass for the result of
    // the next.
    Named result, error_record;
    const rest::Target r = Into(result), e = Into(error_record);
    // A null pointer tells Do that the caller wants no decoding for that kind of reply.
    auto out = rest::NewClient().Do(rest::GetRequest(s.url("/x")), c.with_result ? &r : nullptr,
                                    c.with_error_record ? &e : nullptr);
    ASSERT_TRUE(out.response.has_value());
    EXPECT_EQ(out.response->status, c.status);
    EXPECT_EQ(out.error ? out.error->message : "", c.want_error);
    // A status below 300 is expected to fill `result`, any other `error_record`. For the 400 with
    // {"name":"bad"} this compares the error record's "bad".
    EXPECT_EQ(c.status < 300 ? result.name : error_record.name, c.want_name);
    // A 400 whose body the error record accepted has no error and is left out here. For the others
    // errorResponse carries the bare body, without the "Error response from server" wording of the
    // message.
    if (c.status >= 300 && !c.want_error.empty()) {
      ASSERT_TRUE(out.errorResponse.has_value());
      EXPECT_EQ(out.errorResponse->StatusCode, c.status);
      EXPECT_EQ(out.errorResponse->Message, c.body);
      EXPECT_EQ(out.error->kind, veyra::ErrorKind::ErrorResponse);
    }
  }
}

TEST_F(RestTest, MalformedJsonAndTransportFailuresPassThrough) {
  RawServer s([](const std::string&) { return RawServer::Reply(200, "{\"name\":"); });
  Named n;
  const rest::Target r = Into(n);
  auto out = rest::NewClient().Do(rest::GetRequest(s.url("/x")), &r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error->kind, veyra::ErrorKind::JSON);
  // The status was 200, so a body that fails to parse is a JSON error and not an error response
  // from the server.
  EXPECT_FALSE(out.errorResponse.has_value());

  std::string bytes;
  // The same broken body succeeds with a byte target, because it is handed over as it came and not
  // parsed.
  const rest::Target sink = rest::Target::Bytes(bytes);
  out = rest::NewClient().Do(rest::GetRequest(s.url("/x")), &sink);
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(bytes, "{\"name\":");

  // The scheme is refused before there is any reply, so `response` is empty here, unlike in the
  // cases above where a status had arrived.
  out = rest::NewClient().Do(rest::GetRequest("ftp://host/x"));
  ASSERT_FALSE(out.ok());
  EXPECT_FALSE(out.response.has_value());
  EXPECT_EQ(out.error->message, "Get \"ftp://host/x\": unsupported protocol scheme \"ftp\"");
}

// A reply that names more body bytes than it sends: the connection closes early.
std::string CutShort(int status, const std::string& sent, std::size_t claimed) {
  // `claimed` must be larger than sent.size(), or the reply is complete. In the 401 case below 16
  // bytes are sent and 40 claimed, so the client is still waiting for 24 when the connection ends.
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(claimed) +
         "\r\nConnection: close\r\n\r\n" + sent;
}

TEST_F(RestTest, BodiesThatEndEarlyAreReadErrors) {
  struct Case {
    const char* name;
    std::string reply;
    std::string want_error;
  };
  // For an error status the failure is worded as "Error reading response"; for a 200 with a result
  // target the bare "unexpected EOF" comes through. None of the messages repeats the part of the
  // body that did arrive.
  const Case cases[] = {
      {"401 cut short", CutShort(401, R"({"errorCode":"BX)", 40),
       "Error reading response: unexpected EOF"},
      {"503 cut short", CutShort(503, "<html>", 400), "Error reading response: unexpected EOF"},
      {"200 cut inside a token", CutShort(200, R"({"name":"eyJSECRET)", 60), "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer s([&](const std::string&) { return c.reply; });
    Named result, error_record;
    const rest::Target r = Into(result), e = Into(error_record);
    auto out = rest::NewClient().Do(rest::GetRequest(s.url("/x")), &r, &e);
    // The status line and headers came through whole, so the response is present next to the
    // error.
    ASSERT_TRUE(out.response.has_value());
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message, c.want_error);
    // A body that was only partly read is not presented as the server's message, and the error
    // record stays untouched.
    EXPECT_FALSE(out.errorResponse.has_value());
    EXPECT_EQ(error_record.name, "");
  }
}

TEST_F(RestTest, ReaderErrorsNeverQuoteTheReply) {
  // A whole reply (no read error) that is not valid JSON: the reader's reason only.
  for (const std::string body :
       {R"({"name":"eyJSECRET)", R"({"name": eyJSECRET})", "{\"name\":\"eyJSECRET\u0001\"}"}) {
    SCOPED_TRACE(body);
    RawServer s([&](const std::string&) { return RawServer::Reply(200, body); });
    Named n;
    const rest::Target r = Into(n);
    auto out = rest::NewClient().Do(rest::GetRequest(s.url("/x")), &r);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error->kind, veyra::ErrorKind::JSON);
    // The planted value starts with "eyJ", so finding that text would mean the reply leaked into
    // the message.
    EXPECT_EQ(out.error->message.find("eyJ"), std::string::npos) << out.error->message;
    // nlohmann's own parse errors quote the offending input after "last read"; that tail has to be
    // gone. The check below also rules out its exception prefix, and leaves the column open
    // because it differs between the bodies.
    EXPECT_EQ(out.error->message.find("last read"), std::string::npos) << out.error->message;
    EXPECT_TRUE(out.error->message.starts_with("parse error at line 1, column "))
        << out.error->message;
  }
}

TEST(RestBuildTest, QueryIsMergedAndReencodedInNameOrder) {
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> query;
    std::string want;
  };
  // In the first row the URL's z and a are parsed, m is added and the three are written back as a,
  // m, z. For a repeated name the URL's value comes before the added one, as in a=1&a=2. The
  // fragment stays behind the query.
  const Case cases[] = {
      {"https://h/p?z=1&a=x+y", {{"m", "a b"}}, "https://h/p?a=x+y&m=a+b&z=1"},
      {"https://h/p?a=1", {{"a", "2"}}, "https://h/p?a=1&a=2"},
      {"https://h/p#frag", {{"q", "/"}}, "https://h/p?q=%2F#frag"},
      // Pairs that cannot be decoded, or that hold ";", are dropped as Go's URL.Query does.
      {"https://h/p?a=%zz&b=1;c&d=2", {{"e", "3"}}, "https://h/p?d=2&e=3"},
      {"https://h/p?a=1&z", {}, "https://h/p?a=1&z"},  // no parameters: the URL as it stands
      {"", {{"q", "1"}}, ""},                          // no URL: parameters ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    rest::Request r = rest::GetRequest(c.url);
    // Query changes `r` in place, so its return value can be ignored here.
    for (const auto& [k, v] : c.query) r.Query(k, v);
    auto built = r.Build();
    ASSERT_TRUE(built.has_value()) << built.error().message;
    EXPECT_EQ(built->url, c.want);
  }
  // The URL parser's failures pass through as it words them (a control character is quoted
  // as \x01, not in JSON's \u0001 form).
  const std::pair<std::string, std::string> failures[] = {
      {"https://h/\x01", R"(parse "https://h/\x01": net/url: invalid control character in URL)"},
      {"https://h:port/", R"(parse "https://h:port/": invalid port ":port" after host)"},
  };
  for (const auto& [raw, message] : failures) {
    auto bad = rest::GetRequest(raw).Query("a", "b").Build();
    ASSERT_FALSE(bad.has_value()) << raw;
    EXPECT_EQ(bad.error().message, message);
  }
}

TEST(RestBuildTest, CustomBodies) {
  auto text = rest::PostRequest("http://h/").Body(std::string("raw \x01 bytes")).Build();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->body, "raw \x01 bytes");
  EXPECT_TRUE(text->headers.empty());  // Content-Type is defaulted when sending, not here

  auto stream = std::make_shared<std::istringstream>("streamed");
  // The explicit conversion to a shared_ptr of std::istream passes the body as a stream. Build
  // reads it to its end, so the built body is already plain text.
  auto streamed =
      rest::PostRequest("http://h/").Body(std::shared_ptr<std::istream>(stream)).Build();
  ASSERT_TRUE(streamed.has_value());
  EXPECT_EQ(streamed->body, "streamed");

  nlohmann::ordered_json record = {{"b", "<&>"}, {"a", 1.5}};
  auto json = rest::NewRequest("http://h/").Body(record).Build();
  ASSERT_TRUE(json.has_value());
  // NewRequest was given no method, and Build settles on GET even with a body.
  EXPECT_EQ(json->method, "GET");
  EXPECT_EQ(json->body, R"({"b":"\u003c\u0026\u003e","a":1.5})");

  // JSON has no NaN, and nlohmann would silently write null for it; Build has to fail instead.
  auto nan =
      rest::PostRequest("http://h/").Body(nlohmann::ordered_json{{"x", std::nan("")}}).Build();
  ASSERT_FALSE(nan.has_value());
  EXPECT_EQ(nan.error().message, "Invalid JSON request: json: unsupported value: NaN");
}

TEST(RestBuildTest, MultipartBody) {
  // The multipart boundary is made from random bytes. With each byte fixed at 0xab it becomes "ab"
  // thirty times, 60 hex digits, and the body can be compared as a whole.
  sys::SetRandom([](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = 0xab;
    return true;
  });
  auto content = std::make_shared<std::istringstream>("PEM DATA");
  auto built = rest::PostRequest("http://h/upload")
                   .Set("Content-Type", "text/plain")  // replaced by the multipart type
                   .Field("note", "hi")
                   .File("key\"file", rest::File{"my\\key.pem", content, ""})
                   .Build();
  // Put back before the first assertion, because a failing ASSERT returns from the test and would
  // leave later tests with the fixed bytes.
  sys::SetRandom(nullptr);
  ASSERT_TRUE(built.has_value()) << built.error().message;
  std::string b;
  for (int i = 0; i < 30; ++i) b += "ab";
  // One header means that the multipart type replaced "text/plain" and was not added beside it.
  ASSERT_EQ(built->headers.size(), 1u);
  EXPECT_EQ(built->headers[0].first, "Content-Type");
  EXPECT_EQ(built->headers[0].second, "multipart/form-data; boundary=" + b);
  // The file part comes first although the field was added before it. Quotes and backslashes in
  // the names are escaped with a backslash, and the last boundary ends in two more dashes.
  EXPECT_EQ(
      built->body,
      "--" + b +
          "\r\n"
          "Content-Disposition: form-data; name=\"key\\\"file\"; filename=\"my\\\\key.pem\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
          "PEM DATA\r\n"
          "--" +
          b +
          "\r\n"
          "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
          "hi\r\n"
          "--" +
          b + "--\r\n");
}

TEST(RestBuildTest, CanonicalHeaderNames) {
  // A letter at the start or after a hyphen is upper case, the rest lower. A name holding a space
  // is no valid header name and is returned unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"}, {"ACCEPT", "Accept"},
      {"x-ondrela-id", "X-Ondrela-Id"}, {"www-authenticate", "Www-Authenticate"},
      {"bad name", "bad name"},         {"-x", "-X"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(rest::CanonicalHeaderKey(in), want);
  auto built = rest::GetRequest("http://h/")
                   .Add("x-a", "1")
                   .Add("X-A", "2")
                   .Set("x-b", "3")
                   .Set("X-B", "4")
                   .Build();
  ASSERT_TRUE(built.has_value());
  // Add keeps both values under one canonical name, while the second Set replaces "3" with "4"
  // although the two names differ in case.
  EXPECT_EQ(built->headers, (http::Headers{{"X-A", "1"}, {"X-A", "2"}, {"X-B", "4"}}));
}

}  // namespace
